#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

enum class Theme { light, dark };

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kDarkBackground{20, 19, 18};      // #141312
inline constexpr Rgb kLightBackground{251, 248, 243};  // #FBF8F3

// Only the exact lower-case words pick a fixed theme; anything else follows the system.
std::optional<Theme> fixed_theme(std::string_view mode);

// "light", "dark" or "system".
std::string normalize_appearance(std::string_view mode);

Rgb background_for(Theme theme);

// The stored mode, passed on as read (a trailing line end makes it "system" later);
// "system" when the file is missing, unreadable or not valid UTF-8.
std::string read_appearance_file(const std::filesystem::path& file);

// Writes the normalized mode without a line end, replacing the file atomically.
bool write_appearance_file(const std::filesystem::path& file, std::string_view mode);

}  // namespace quillmere
