#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Whole-file reads and atomic whole-file writes (temporary file, fsync, rename).
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes = 1 << 20);
bool write_file_atomically(const std::filesystem::path& file, std::string_view content);
// Makes the file hold exactly `content`, creating its folders; written (atomically) only
// when missing or different. True when the file holds the content afterwards.
bool write_file_if_changed(const std::filesystem::path& file, std::string_view content);

bool is_valid_utf8(std::string_view text);
// The byte length of the well-formed UTF-8 sequence at `at`, or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);
// At most `max_bytes` of the text, cut between characters, with "…" added when cut.
std::string shortened(std::string_view text, std::size_t max_bytes);

}  // namespace quillmere
