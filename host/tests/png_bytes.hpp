#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG bytes for tests: the signature, then chunks with their lengths and checksums.
namespace png_bytes {

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

inline const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

inline std::string chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG's start: signature and IHDR, then IEND (a reader of the header needs no more).
struct Header {
  std::uint32_t width = 32, height = 32;
  unsigned char depth = 8, colour = 6, compression = 0, filter = 0, interlace = 0;

  std::string ihdr() const {
    return be32(width) + be32(height) +
           std::string{static_cast<char>(depth), static_cast<char>(colour), static_cast<char>(compression),
                       static_cast<char>(filter), static_cast<char>(interlace)};
  }
  std::string png() const { return kSignature + chunk("IHDR", ihdr()) + chunk("IEND", ""); }
  std::vector<int> byte_list() const {
    std::vector<int> list;
    for (const char c : png()) list.push_back(static_cast<unsigned char>(c));
    return list;
  }
};

inline Header sized(std::uint32_t w, std::uint32_t h) {
  Header header;
  header.width = w;
  header.height = h;
  return header;
}

}  // namespace png_bytes
