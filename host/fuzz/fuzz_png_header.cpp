// The PNG header reader on any bytes: it reads the first 33 bytes at most, agrees with the
// bytes it accepts, never accepts more pixels than allowed, and refuses in valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/png_header.hpp"
#include "core/text_file.hpp"

using namespace quillmere;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto badge = read_png_size(bytes, kMaxBadgePixels);
  const auto clipboard = read_png_size(bytes, kMaxClipboardPixels);
  for (const auto* read : {&badge, &clipboard}) {
    if (const auto* error = std::get_if<std::string>(read)) {
      require(is_valid_utf8(*error));
      require(error->starts_with("not a PNG picture: ") || error->starts_with("picture too large: "));
    }
  }
  // Only the header counts: the same answer from its first 33 bytes.
  if (size > 33) require(read_png_size(bytes.substr(0, 33), kMaxClipboardPixels).index() == clipboard.index());
  if (const auto* ok = std::get_if<PngSize>(&clipboard)) {
    require(size >= 33 && bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)) && bytes.substr(12, 4) == "IHDR");
    require(ok->width == be32(bytes, 16) && ok->height == be32(bytes, 20));
    require(ok->width >= 1 && ok->height >= 1 && ok->width <= 0x7FFFFFFFu && ok->height <= 0x7FFFFFFFu);
    require(std::uint64_t{ok->width} * ok->height <= kMaxClipboardPixels);
  }
  // A smaller limit accepts a subset of what a larger one does, and says why it differs.
  if (std::holds_alternative<PngSize>(badge)) require(std::holds_alternative<PngSize>(clipboard));
  if (std::holds_alternative<PngSize>(clipboard) && !std::holds_alternative<PngSize>(badge))
    require(std::get<std::string>(badge).starts_with("picture too large: "));
  return 0;
}
