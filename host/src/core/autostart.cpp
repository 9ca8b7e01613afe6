/*
 * Builds the desktop-entry text that runs the executable with --hidden at login. It also decides
 * whether an existing entry is still switched on, and gives the entry's path under the user config
 * directory.
 */
#include "core/autostart.hpp"

#include <sstream>

#include "build_config.hpp"
#include "core/config_dir.hpp"

namespace quillmere {
namespace {

// One Exec argument: quoted with the reserved characters escaped, then '%' doubled and
// backslashes doubled again for the desktop-entry string encoding.
std::string exec_argument(std::string_view arg) {
  // For example, the argument a b$c becomes "a b\$c" after this pass and "a b\\$c" in the file,
  // because the second pass doubles each backslash again.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '%') out += '%';
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string autostart_entry(std::string_view executable) {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(build_config::kProductName) +
         "\nExec=" + exec_argument(executable) + " --hidden\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_enabled(std::string_view entry) {
  std::istringstream in{std::string(entry)};
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only lines inside the [Desktop Entry] group count; any other group header turns matching off
    // until that header appears again.
    if (line.starts_with("[")) in_main_group = line == "[Desktop Entry]";
    if (!in_main_group) continue;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

std::optional<std::filesystem::path> autostart_file() {
  const auto base = user_config_home();
  if (!base) return std::nullopt;
  return *base / "autostart" / (std::string(build_config::kAppId) + ".desktop");
}

}  // namespace quillmere
