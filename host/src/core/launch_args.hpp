#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

struct LaunchArgs {
  bool hidden = false;         // started by the login item
  bool automation = false;     // driven by WebDriver: no single instance, throw-away storage
  bool unique = false;         // with automation: keep the single-instance check (link hand-over tests)
  std::string service_origin;  // with automation: the service the page talks to instead
  bool keep_storage = false;   // with automation: web storage survives the program, as a member's does
  bool mock_capture = false;   // with automation: WebKit's fake microphone and camera instead of real devices
  int http_stall_seconds = 0;  // with automation: a shorter stall limit for HTTP transfers (0: the default)
  // With automation: how the save dialog answers without showing ("cancel", or an absolute folder
  // the proposed name is saved in); empty shows the dialog.
  std::string save_dialog;
  std::vector<std::string> links;  // quillmere: links, in the order given
};

// Looks at every argument, the program path included, as the login item's rule asks.
LaunchArgs parse_launch_args(std::span<const std::string> argv);

bool is_app_link(std::string_view arg);

// The path a scripted save dialog (`save_dialog` above) answers for `proposed`: only its last
// component, in the folder; nullopt for "cancel" or a name that is no file name.
std::optional<std::string> scripted_save_path(std::string_view save_dialog, std::string_view proposed);

// The page's service settings for a test service at `origin` (API base and realtime host,
// port and scheme); nullopt unless it is an http(s) origin.
std::optional<nlohmann::json> service_override(std::string_view origin);

}  // namespace quillmere
