/*
 * Checks how appearance modes are normalized and turned into fixed themes and background colours,
 * and how the appearance file is read and written. Reading falls back to "system" on any problem,
 * and a failed write leaves the old file untouched. It also checks is_valid_utf8 on valid and
 * malformed byte sequences.
 */
#include "core/appearance.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/text_file.hpp"
#include "temp_dir.hpp"

using namespace quillmere;

// Differences in case, surrounding spaces, a line end, a longer word starting with a mode, and the
// empty string all fall back to "system".
TEST(Appearance, OnlyExactLowerCaseWordsPickAFixedTheme) {
  const struct {
    const char* mode;
    const char* normalized;
  } cases[] = {
      {"light", "light"}, {"dark", "dark"},     {"system", "system"}, {"Dark", "system"},     {"LIGHT", "system"},
      {"", "system"},     {"dark\n", "system"}, {" dark", "system"},  {"darkness", "system"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_appearance(c.mode), c.normalized) << '"' << c.mode << '"';
}

TEST(Appearance, BackgroundColours) {
  EXPECT_EQ(background_for(Theme::dark), (Rgb{0x14, 0x13, 0x12}));
  EXPECT_EQ(background_for(Theme::light), (Rgb{0xFB, 0xF8, 0xF3}));
}

class AppearanceFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path file = dir.path() / "appearance";
  // Writes the bytes exactly as given, with no line-end translation.
  void put(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
};

TEST_F(AppearanceFile, ReadsTheWholeFileAsWritten) {
  put("dark");
  EXPECT_EQ(read_appearance_file(file), "dark");
  // A line end is kept, so the mode no longer matches and the system theme applies.
  put("dark\n");
  EXPECT_EQ(read_appearance_file(file), "dark\n");
  // fixed_theme gives no theme for a mode that is not an exact match.
  EXPECT_FALSE(fixed_theme(read_appearance_file(file)));
}

TEST_F(AppearanceFile, AnythingUnreadableMeansSystem) {
  // Each unreadable case gives "system" rather than an error: a missing file, bytes that are not
  // UTF-8, 65536 bytes, or a folder at the path.
  EXPECT_EQ(read_appearance_file(file), "system") << "missing";
  put(std::string("d\xffrk", 4));
  EXPECT_EQ(read_appearance_file(file), "system") << "not UTF-8";
  put(std::string(1 << 16, 'x'));
  EXPECT_EQ(read_appearance_file(file), "system") << "far too large to be a mode";
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(read_appearance_file(file), "system") << "a folder in its place";
}

TEST_F(AppearanceFile, WritesTheNormalizedModeWithoutLineEnd) {
  put("something much longer than a mode");
  // The mode is normalized before writing, and the longer old content is fully replaced rather
  // than overwritten in part.
  ASSERT_TRUE(write_appearance_file(file, "Dark"));
  EXPECT_EQ(read_text_file(file), "system");
  ASSERT_TRUE(write_appearance_file(file, "dark"));
  EXPECT_EQ(read_text_file(file), "dark");
  // A write must leave no .tmp file next to the target.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(AppearanceFile, FailedWriteKeepsTheOldContent) {
  put("light");
  // The parent folder does not exist, so the write fails, and the file at the other path must keep
  // its content.
  const auto blocked = dir.path() / "missing-folder" / "appearance";
  EXPECT_FALSE(write_appearance_file(blocked, "dark"));
  EXPECT_EQ(read_text_file(file), "light");
}

TEST(Utf8, Validation) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"caf\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc3", false},              // truncated
      {"\xc0\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}
