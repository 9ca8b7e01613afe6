/*
 * Tests the helpers that save a download. download_temp_path builds a hidden ".name.token.part"
 * path beside the target. content_length reads a single agreeing Content-Length header.
 * DownloadProgress holds the received byte count to a size bound and to the announced length, and
 * spaces out progress reports. An empty string result means refusal and a non-empty one names the
 * problem.
 */
#include "core/download.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

TEST(DownloadTempPath, StaysHiddenInTheTargetsFolder) {
  struct Case {
    std::string target, expected;
  };
  // An empty expected path means refusal: relative targets, a trailing slash, "." or ".." as the
  // last part, and an embedded NUL all leave no file name to write beside. A name that already
  // starts with a dot, such as ".hidden", still gets the extra leading dot.
  const Case cases[] = {
      {"/home/m/Pictures/photo.png", "/home/m/Pictures/.photo.png.ab12.part"},
      {"/photo one.JPG", "/.photo one.JPG.ab12.part"},
      {"/a/.hidden", "/a/..hidden.ab12.part"},
      // Not a path to a file: nothing to write beside.
      {"", ""},
      {"photo.png", ""},
      {"../photo.png", ""},
      {"/a/b/", ""},
      {"/a/..", ""},
      {"/a/.", ""},
      {std::string("/a/x\0y", 6), ""},
  };
  // Streaming the target labels which case failed.
  for (const auto& c : cases) EXPECT_EQ(download_temp_path(c.target, "ab12"), c.expected) << c.target;
}

// The token is refused when it is empty, when it holds slashes or "..", and when it is too long to
// fit in a file name.
TEST(DownloadTempPath, RefusesATokenThatWouldLeaveTheFolder) {
  EXPECT_EQ(download_temp_path("/a/b.png", ""), "");
  EXPECT_EQ(download_temp_path("/a/b.png", "x/../../etc"), "");
  EXPECT_EQ(download_temp_path("/a/b.png", std::string(300, 'x')), "");
}

// The name is "a" plus 126 two-byte letters, 253 bytes in all. The fixed parts are two dots, the
// 16-byte token and ".part", 23 bytes, so at most 232 bytes of the name fit under 255. Those 232
// bytes would end on a lone lead byte, so the cut must end on a whole letter instead.
TEST(DownloadTempPath, ALongNameIsCutToTheFileNameLimitOnACharacterBoundary) {
  // 254 bytes of two-byte letters after a one-byte one: the cut lands inside a letter.
  std::string name = "a";
  while (name.size() < 253) name += "\xc3\xa9";
  const auto temp = download_temp_path("/d/" + name, "0123456789abcdef");
  ASSERT_FALSE(temp.empty());
  // Drops the "/d/" folder so that only the file name is measured.
  const auto base = temp.substr(3);
  EXPECT_LE(base.size(), 255u);
  EXPECT_TRUE(base.starts_with(".a\xc3\xa9"));
  EXPECT_TRUE(base.ends_with("\xc3\xa9.0123456789abcdef.part")) << base;
  // A target whose own name is 256 bytes is refused outright rather than cut, even with a one-byte
  // token.
  EXPECT_EQ(download_temp_path("/d/" + std::string(256, 'n'), "t"), "");
}

// The header name matches in any case. The value must be plain decimal digits, and a trailing
// space is tolerated. UINT64_MAX is accepted but one more overflows and is refused. Repeated
// headers are accepted only when they agree.
TEST(ContentLength, ReadsOnlyAPlainAgreeingNumber) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers headers;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {{{"Content-Type", "image/png"}, {"Content-Length", "1234"}}, 1234},
      {{{"content-length", "0"}}, 0},
      {{{"CONTENT-LENGTH", "18446744073709551615"}}, 18446744073709551615ull},
      {{{"Content-Length", "18446744073709551616"}}, std::nullopt},
      {{{"Content-Length", "12 "}}, 12},
      {{{"Content-Length", "-1"}}, std::nullopt},
      {{{"Content-Length", "+5"}}, std::nullopt},
      {{{"Content-Length", "0x10"}}, std::nullopt},
      {{{"Content-Length", ""}}, std::nullopt},
      {{{"Content-Length", "5"}, {"Content-Length", "5"}}, 5},
      {{{"Content-Length", "5"}, {"Content-Length", "6"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = content_length(c.headers);
    EXPECT_EQ(got, c.expected) << (c.headers.empty() ? "" : c.headers.back().second);
  }
}

// announce refuses a length over the bound, and add refuses a running total over it. Once a length
// is announced, a byte past it fails add and a shortfall fails finish.
TEST(DownloadProgress, HoldsTheBodyToTheBoundAndTheAnnouncedLength) {
  DownloadProgress over(100);
  EXPECT_EQ(over.announce(101), "the file is too large to save");

  DownloadProgress unannounced(100);
  EXPECT_EQ(unannounced.announce(std::nullopt), "");
  EXPECT_EQ(unannounced.add(60), "");
  EXPECT_EQ(unannounced.add(40), "");
  EXPECT_EQ(unannounced.add(1), "the file is too large to save");

  // A huge piece must not wrap the count around.
  DownloadProgress wrap(100);
  EXPECT_EQ(wrap.add(50), "");
  // In unsigned arithmetic, 50 plus UINT64_MAX-10 wraps to 39, which would pass a plain sum check.
  // The piece must still be refused.
  EXPECT_EQ(wrap.add(UINT64_MAX - 10), "the file is too large to save");

  DownloadProgress longer(1000);
  EXPECT_EQ(longer.announce(10), "");
  EXPECT_EQ(longer.add(10), "");
  EXPECT_EQ(longer.finish(), "");
  EXPECT_EQ(longer.add(1), "the file is longer than its announced length");

  DownloadProgress shorter(1000);
  EXPECT_EQ(shorter.announce(10), "");
  EXPECT_EQ(shorter.add(9), "");
  EXPECT_EQ(shorter.finish(), "the transfer ended early");
  // The counts stay readable after finish has reported a failure.
  EXPECT_EQ(shorter.received(), 9u);
  EXPECT_EQ(shorter.total(), std::optional<std::uint64_t>(10));
}

// The first call is due at once. After that a report is due only when the interval has passed
// since the last due report. At 5s+150ms only 50ms have passed since the report at 5s+100ms, so it
// is not due.
TEST(DownloadProgress, ReportsAtOnceThenAtMostOncePerInterval) {
  DownloadProgress p(1000, 100ms);
  const DownloadProgress::Clock::time_point t0{};
  EXPECT_TRUE(p.report_due(t0 + 5s));
  EXPECT_FALSE(p.report_due(t0 + 5s + 99ms));
  EXPECT_TRUE(p.report_due(t0 + 5s + 100ms));
  EXPECT_FALSE(p.report_due(t0 + 5s + 150ms));
  EXPECT_TRUE(p.report_due(t0 + 6s));
}

}  // namespace
}  // namespace quillmere
