#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The XDG autostart entry that starts the program in the tray at login.
std::string autostart_entry(std::string_view executable);

// Whether an entry's text leaves it switched on (desktops hide it with Hidden= or their own key).
bool autostart_entry_enabled(std::string_view entry);

// $XDG_CONFIG_HOME/autostart/<id>.desktop
std::optional<std::filesystem::path> autostart_file();

}  // namespace quillmere
