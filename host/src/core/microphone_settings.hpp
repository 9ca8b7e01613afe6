#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Answers a program's absolute path on PATH, or "" when it is not installed.
using FindProgram = std::function<std::string(std::string_view name)>;

// The fixed argument list that opens the desktop's microphone privacy settings, or nothing where
// the desktop offers none. `desktops` is XDG_CURRENT_DESKTOP (names separated by colons).
std::optional<std::vector<std::string>> microphone_settings_command(std::string_view desktops, const FindProgram& find);

}  // namespace quillmere
