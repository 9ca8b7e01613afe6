/*
 * Checks read_png_size, which reads the signature and the first chunk of a PNG and returns either
 * the declared width and height or an error message. IHDR must come first, with length 13, an
 * upper-case type and a matching checksum. Each side must be from 1 to 2^31-1, colour type and bit
 * depth must form a valid pair, compression and filter must be 0, interlace must be 0 or 1, and
 * width times height must not exceed the given maximum. The bytes come from the png_bytes helpers,
 * which write real lengths and checksums.
 */
#include "core/png_header.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "png_bytes.hpp"

using namespace quillmere;
using ::testing::HasSubstr;

namespace {

using namespace png_bytes;

// Builds a 32 by 32 header that differs from the default only in depth, colour type and interlace.
Header with(unsigned char depth, unsigned char colour, unsigned char interlace = 0) {
  Header header;
  header.depth = depth;
  header.colour = colour;
  header.interlace = interlace;
  return header;
}

}  // namespace

// Sizes must come back exactly, and the pixel count may equal the maximum: 256 × 256 and 65536 × 1
// both equal kMaxBadgePixels, and 0x7FFFFFFF × 1 passes with that same maximum.
TEST(PngHeader, ReadsTheDeclaredSizeUpToTheLimit) {
  const struct {
    Header header;
    std::uint64_t max;
  } cases[] = {
      {sized(32, 32), kMaxBadgePixels},
      {sized(256, 256), kMaxBadgePixels},  // exactly at the limit
      {sized(65536, 1), kMaxBadgePixels},
      {sized(1, 1), 1},
      {sized(8000, 5000), kMaxClipboardPixels},
      {sized(0x7FFFFFFF, 1), 0x7FFFFFFF},
      {with(1, 0), kMaxBadgePixels},
      {with(16, 0), kMaxBadgePixels},
      {with(4, 3), kMaxBadgePixels},
      {with(16, 2), kMaxBadgePixels},
      {with(8, 4, 1), kMaxBadgePixels},  // interlaced
  };
  for (const auto& c : cases) {
    const auto png = c.header.png();
    const auto read = read_png_size(png, c.max);
    ASSERT_TRUE(std::holds_alternative<PngSize>(read))
        << c.header.width << "x" << c.header.height << ": " << std::get<std::string>(read);
    EXPECT_EQ(std::get<PngSize>(read).width, c.header.width);
    EXPECT_EQ(std::get<PngSize>(read).height, c.header.height);
    // The header alone is enough: nothing after it is read.
    EXPECT_TRUE(std::holds_alternative<PngSize>(read_png_size(png.substr(0, 33), c.max)));
  }
}

TEST(PngHeader, RefusesWhatIsNotAPngOrTooLarge) {
  const std::string good = sized(32, 32).png();
  std::string bad_crc = good;
  // Byte 32 is the last byte of the IHDR checksum, so flipping a bit there leaves the data intact
  // but breaks the checksum.
  bad_crc[32] ^= 1;
  std::string changed_after_crc = good;
  changed_after_crc[20] ^= 1;  // height changed, checksum left
  // Example for the badge case: 257 × 256 = 65792, which exceeds the 65536 allowed, while 256 ×
  // 256 just fits.
  const struct {
    const char* what;
    std::string bytes;
    std::uint64_t max;
    const char* error;
  } cases[] = {
      {"empty", "", kMaxIconPixels, "not a PNG picture: wrong signature"},
      {"signature cut short", kSignature.substr(0, 7), kMaxIconPixels, "not a PNG picture: wrong signature"},
      {"wrong signature", "\x89PNG\r\n\x1a\r" + good.substr(8), kMaxIconPixels, "not a PNG picture: wrong signature"},
      {"a JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + good.substr(4), kMaxIconPixels, "wrong signature"},
      {"signature only", kSignature, kMaxIconPixels, "ends within its header"},
      {"header cut by one byte", good.substr(0, 32), kMaxIconPixels, "ends within its header"},
      {"another chunk first", kSignature + chunk("tEXt", std::string(13, 'a')) + good.substr(8), kMaxIconPixels,
       "header chunk does not come first"},
      {"IHDR of the wrong length", kSignature + chunk("IHDR", sized(32, 32).ihdr() + "x"), kMaxIconPixels,
       "header chunk does not come first"},
      {"lower-case type", kSignature + chunk("ihdr", sized(32, 32).ihdr()), kMaxIconPixels,
       "header chunk does not come first"},
      {"checksum off", bad_crc, kMaxIconPixels, "header checksum does not match"},
      {"size changed under the checksum", changed_after_crc, kMaxIconPixels, "header checksum does not match"},
      {"zero width", sized(0, 32).png(), kMaxIconPixels, "width or height is out of range"},
      {"zero height", sized(32, 0).png(), kMaxIconPixels, "width or height is out of range"},
      {"width past 2^31-1", sized(0x80000000u, 1).png(), UINT64_MAX, "width or height is out of range"},
      {"height 2^32-1", sized(1, 0xFFFFFFFFu).png(), UINT64_MAX, "width or height is out of range"},
      {"bit depth 3", with(3, 6).png(), kMaxIconPixels, "unknown colour type or bit depth"},
      {"palette of 16 bits", with(16, 3).png(), kMaxIconPixels, "unknown colour type or bit depth"},
      {"colour type 5", with(8, 5).png(), kMaxIconPixels, "unknown colour type or bit depth"},
      {"interlace 2", with(8, 6, 2).png(), kMaxIconPixels, "unknown compression, filter or interlace"},
      {"a column over the badge limit", sized(257, 256).png(), kMaxBadgePixels,
       "picture too large: 257 \u00d7 256 pixels, at most 65536 allowed"},
      {"12000 by 12000 for the clipboard", sized(12000, 12000).png(), kMaxClipboardPixels,
       "picture too large: 12000 \u00d7 12000 pixels, at most 40000000 allowed"},
      {"largest sides, product past 2^32", sized(0x7FFFFFFF, 0x7FFFFFFF).png(), kMaxClipboardPixels,
       "picture too large: 2147483647 \u00d7 2147483647"},
  };
  // Matching is by substring, so a case may pin only the start of a message. The last case,
  // 2147483647 squared, must still be reported as too large, so the count cannot wrap at 32 bits.
  for (const auto& c : cases) {
    const auto read = read_png_size(c.bytes, c.max);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.what;
    EXPECT_THAT(std::get<std::string>(read), HasSubstr(c.error)) << c.what;
  }

  // Compression and filter must each be 0; the message only needs to name the field that is wrong.
  Header compression;
  compression.compression = 1;
  EXPECT_THAT(std::get<std::string>(read_png_size(compression.png(), kMaxIconPixels)), HasSubstr("compression"));
  Header filter;
  filter.filter = 1;
  EXPECT_THAT(std::get<std::string>(read_png_size(filter.png(), kMaxIconPixels)), HasSubstr("filter"));
}
