#include "core/microphone_settings.hpp"

#include <algorithm>
#include <cctype>

namespace quillmere {
namespace {

bool lists_desktop(std::string_view desktops, std::string_view wanted) {
  while (!desktops.empty()) {
    const auto colon = desktops.find(':');
    const auto name = desktops.substr(0, colon);
    if (name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return true;
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> microphone_settings_command(std::string_view desktops,
                                                                    const FindProgram& find) {
  // GNOME Settings refuses to start outside GNOME, and its microphone panel is the privacy page
  // that lists which programs may record.
  if (!lists_desktop(desktops, "GNOME")) return std::nullopt;
  auto path = find("gnome-control-center");
  // Only an absolute path: a relative one would run whatever lies in the working folder.
  if (!path.starts_with('/')) return std::nullopt;
  return std::vector<std::string>{std::move(path), "microphone"};
}

}  // namespace quillmere
