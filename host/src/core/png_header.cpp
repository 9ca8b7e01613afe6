/*
 * Reads the width and height a PNG declares without decoding it, so a picture too large to decode
 * can be refused first. read_png_size checks the signature first. Next it checks that the first
 * chunk is a 13-byte IHDR whose checksum matches, then checks the field values. Only then does it
 * compare the pixel count with the caller's limit.
 */
#include "core/png_header.hpp"

namespace quillmere {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// 33 bytes: everything up to and including the IHDR checksum.
constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;  // signature, length, type, IHDR data, CRC

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Big-endian, as PNG stores integers; the caller checks the length beforehand so at + 3 is in
  // range.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The CRC-32 that PNG chunks carry, computed bit by bit without a table.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// The bit depths each colour type allows.
bool depth_allowed(unsigned colour_type, unsigned depth) {
  switch (colour_type) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

std::string not_png(const char* why) { return std::string("not a PNG picture: ") + why; }

}  // namespace

std::variant<PngSize, std::string> read_png_size(std::string_view bytes, std::uint64_t max_pixels) {
  if (bytes.size() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature)
    return not_png("wrong signature");
  if (bytes.size() < kHeaderEnd) return not_png("it ends within its header");
  if (be32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return not_png("the header chunk does not come first");
  // The checksum covers the chunk type and data, 17 bytes from offset 12, and is stored at offset
  // 29.
  if (be32(bytes, 29) != crc32(bytes.substr(12, 17))) return not_png("the header checksum does not match");
  const PngSize size{be32(bytes, 16), be32(bytes, 20)};
  // The format caps each side at 2^31 - 1.
  if (size.width == 0 || size.height == 0 || size.width > 0x7FFFFFFFu || size.height > 0x7FFFFFFFu)
    return not_png("its width or height is out of range");
  // Offsets 24 to 28 hold the bit depth, colour type, compression, filter and interlace method.
  const auto depth = static_cast<unsigned char>(bytes[24]), colour = static_cast<unsigned char>(bytes[25]);
  if (!depth_allowed(colour, depth)) return not_png("unknown colour type or bit depth");
  if (bytes[26] != 0 || bytes[27] != 0 || (bytes[28] != 0 && bytes[28] != 1))
    return not_png("unknown compression, filter or interlace method");
  // Each side is at most 2^31 - 1 here, so the product fits in 64 bits; 3000 × 2000 gives
  // 6,000,000, under kMaxClipboardPixels.
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (pixels > max_pixels)
    return "picture too large: " + std::to_string(size.width) + " \u00d7 " + std::to_string(size.height) +
           " pixels, at most " + std::to_string(max_pixels) + " allowed";
  return size;
}

}  // namespace quillmere
