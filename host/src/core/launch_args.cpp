#include "core/launch_args.hpp"

#include "core/text_file.hpp"
#include "core/url.hpp"

namespace quillmere {

bool is_app_link(std::string_view arg) {
  if (!is_valid_utf8(arg)) return false;
  const auto url = parse_url(arg);
  return url && url->scheme == "quillmere";
}

LaunchArgs parse_launch_args(std::span<const std::string> argv) {
  LaunchArgs out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const auto& arg = argv[i];
    if (arg == "--hidden") {
      out.hidden = true;
    } else if (arg == "--automation") {
      out.automation = true;
    } else if (i > 0 && is_app_link(arg)) {
      out.links.push_back(arg);
    }
  }
  return out;
}

}  // namespace quillmere
