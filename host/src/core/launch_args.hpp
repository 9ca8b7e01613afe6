#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

struct LaunchArgs {
  bool hidden = false;             // started by the login item
  bool automation = false;         // driven by WebDriver: no single instance, throw-away storage
  std::vector<std::string> links;  // quillmere: links, in the order given
};

// Looks at every argument, the program path included, as the login item's rule asks.
LaunchArgs parse_launch_args(std::span<const std::string> argv);

bool is_app_link(std::string_view arg);

}  // namespace quillmere
