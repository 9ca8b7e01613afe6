/*
 * Maps a stored appearance word to a fixed theme or to following the system, and reads and writes
 * that word in a small file. Reading gives "system" when read_text_file yields nothing or the text
 * is not valid UTF-8. Writing stores only the normalized word, so any other input is written as
 * "system".
 */
#include "core/appearance.hpp"

#include "core/text_file.hpp"

namespace quillmere {

std::optional<Theme> fixed_theme(std::string_view mode) {
  if (mode == "light") return Theme::light;
  if (mode == "dark") return Theme::dark;
  return std::nullopt;
}

std::string normalize_appearance(std::string_view mode) {
  const auto theme = fixed_theme(mode);
  if (!theme) return "system";
  return *theme == Theme::dark ? "dark" : "light";
}

Rgb background_for(Theme theme) { return theme == Theme::dark ? kDarkBackground : kLightBackground; }

std::string read_appearance_file(const std::filesystem::path& file) {
  auto content = read_text_file(file, 4096);
  if (!content || !is_valid_utf8(*content)) return "system";
  return std::move(*content);
}

bool write_appearance_file(const std::filesystem::path& file, std::string_view mode) {
  return write_file_atomically(file, normalize_appearance(mode));
}

}  // namespace quillmere
