#pragma once

#include <filesystem>
#include <optional>

namespace quillmere {

// $XDG_CONFIG_HOME, else ~/.config; nullopt when neither is an absolute path.
std::optional<std::filesystem::path> user_config_home();

// The per-user configuration folder named after the application identifier:
// $XDG_CONFIG_HOME/<id>, else ~/.config/<id>. Empty when neither can be determined.
std::optional<std::filesystem::path> config_dir();

// Creates the folder with its parents (mode 0777 less the umask); true when it exists afterwards.
bool ensure_dir(const std::filesystem::path& dir);

inline constexpr const char* kAppearanceFile = "appearance";
inline constexpr const char* kBackgroundHintFile = "background-hint-shown";
inline constexpr const char* kWindowStateFile = ".window-state.json";

}  // namespace quillmere
