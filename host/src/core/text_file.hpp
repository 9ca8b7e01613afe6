#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Whole-file reads and atomic whole-file writes (temporary file, fsync, rename).
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes = 1 << 20);
bool write_file_atomically(const std::filesystem::path& file, std::string_view content);

bool is_valid_utf8(std::string_view text);

}  // namespace quillmere
