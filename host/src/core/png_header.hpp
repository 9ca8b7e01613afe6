#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere {

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Most pixels a picture from outside may declare before it is decoded (4 bytes each once
// decoded). A clipboard picture may be a screenshot across several screens; the window
// icon and launcher badge are small pictures.
inline constexpr std::uint64_t kMaxClipboardPixels = 40'000'000;
inline constexpr std::uint64_t kMaxIconPixels = 2048 * 2048;
inline constexpr std::uint64_t kMaxBadgePixels = 256 * 256;

// The size a PNG declares, read from its signature and its first chunk, which must be a
// well-formed IHDR with a matching checksum; or the reason it is refused: not a PNG, or
// more than `max_pixels`. Reads 33 bytes at most and decodes nothing.
std::variant<PngSize, std::string> read_png_size(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace quillmere
