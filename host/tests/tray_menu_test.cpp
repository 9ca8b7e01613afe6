/*
 * Tests the tray menu model. tray_menu turns unread groups and the pause flag into an ordered list
 * of items and separators, and tray_status gives the title and badge text for an unread count.
 * parse_chat_id and parse_pause_id read numbers back out of item ids with strict syntax and range
 * checks. The shape helper flattens a menu into one string so that a whole layout is compared at
 * once.
 */
#include "core/tray_menu.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace quillmere;

namespace {

// Group i gets chat id i*100-1000 and count i. For example, group 3 is id -700, named "Group 3",
// with 3 unread, so groups 1 to 10 span ids -900 to 0.
std::vector<UnreadGroup> groups(int n) {
  std::vector<UnreadGroup> out;
  for (int i = 1; i <= n; ++i) out.push_back({i * 100 - 1000, "Group " + std::to_string(i), std::uint32_t(i)});
  return out;
}

// "open | - | chat:-900 ... " — ids with "-" for separators, easy to compare as a whole.
std::string shape(const TrayMenu& menu) {
  std::string out;
  for (const auto& item : menu) {
    if (!out.empty()) out += " ";
    // A separator shows as "|", and every other entry shows as its id.
    out += item.kind == MenuItem::Kind::separator ? "|" : item.id;
    // A separator, and only a separator, has both an empty id and empty text.
    EXPECT_EQ(item.kind == MenuItem::Kind::separator, item.id.empty() && item.text.empty());
  }
  return out;
}

}  // namespace

// With 10 groups only the first 8 appear. Unpaused, the two pause choices for 1 and 8 hours
// appear, and paused, a single pause:0 item replaces them.
TEST(TrayMenu, ShapeForGroupCountsAndPause) {
  const struct {
    int groups;
    bool paused;
    const char* shape;
  } cases[] = {
      {0, false, "open | pause:1 pause:8 | quit"},
      {0, true, "open | pause:0 | quit"},
      {1, false, "open | chat:-900 | pause:1 pause:8 | quit"},
      {1, true, "open | chat:-900 | pause:0 | quit"},
      {8, false,
       "open | chat:-900 chat:-800 chat:-700 chat:-600 chat:-500 chat:-400 chat:-300 chat:-200 | pause:1 "
       "pause:8 | quit"},
      {10, true,
       "open | chat:-900 chat:-800 chat:-700 chat:-600 chat:-500 chat:-400 chat:-300 chat:-200 | pause:0 "
       "| quit"},
  };
  for (const auto& c : cases) {
    const auto g = groups(c.groups);
    EXPECT_EQ(shape(tray_menu(g, c.paused)), c.shape) << c.groups << " groups, paused " << c.paused;
  }
}

TEST(TrayMenu, Texts) {
  // An empty name, a negative id, the smallest int64 and the largest uint32 count check that each
  // text is "name (count)", with no clamping or substitution.
  const std::vector<UnreadGroup> g = {
      {42, "Board (EMEA)", 3}, {-7, "", 0}, {std::numeric_limits<std::int64_t>::min(), "Émile’s team", 4294967295u}};
  const auto menu = tray_menu(g, false);
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& i : menu)
    if (i.kind == MenuItem::Kind::item) items.emplace_back(i.id, i.text);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"open", "Open Quillmere"},
      {"chat:42", "Board (EMEA) (3)"},
      {"chat:-7", " (0)"},
      {"chat:-9223372036854775808", "Émile’s team (4294967295)"},
      {"pause:1", "Pause alerts for 1 hour"},
      {"pause:8", "Pause alerts for 8 hours"},
      {"quit", "Quit Quillmere"},
  };
  EXPECT_EQ(items, expected);
  // With no groups, index 2 is the entry after "open" and its separator. When paused, that entry
  // is the resume item.
  EXPECT_EQ(tray_menu({}, true)[2].text, "Resume alerts");
}

TEST(TrayMenu, KeepsTheOrderGivenNotSortedByCount) {
  const std::vector<UnreadGroup> g = {{3, "c", 1}, {1, "a", 9}, {2, "b", 5}};
  const auto menu = tray_menu(g, false);
  EXPECT_EQ(menu[2].id, "chat:3");
  EXPECT_EQ(menu[3].id, "chat:1");
  EXPECT_EQ(menu[4].id, "chat:2");
}

TEST(TrayStatus, Table) {
  const struct {
    std::uint32_t count;
    bool paused;
    TrayStatus status;
  } cases[] = {
      {0, false, {"Quillmere", std::nullopt}},
      {0, true, {"Quillmere \u2014 alerts paused", std::nullopt}},
      {1, false, {"Quillmere \u2014 1 unread", "1"}},
      {12, true, {"Quillmere \u2014 12 unread, alerts paused", "12"}},
      {4294967295u, false, {"Quillmere \u2014 4294967295 unread", "4294967295"}},
  };
  // The title gains " — " followed by the unread and paused parts. The badge is the count as text
  // and is absent at zero.
  for (const auto& c : cases) EXPECT_EQ(tray_status(c.count, c.paused), c.status) << c.count << " " << c.paused;
}

// Accepted forms are one optional sign, leading zeros and the full int64 range, including its
// minimum. Rejected forms include out-of-range values, empty digits, doubled signs, spaces, hex,
// exponents, decimals, non-ASCII digits, and a wrong or recapitalised prefix.
TEST(MenuIds, ChatIdsInTheSigned64BitRange) {
  const struct {
    const char* id;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"chat:42", 42},
      {"chat:+42", 42},
      {"chat:-42", -42},
      {"chat:0", 0},
      {"chat:-0", 0},
      {"chat:007", 7},
      {"chat:9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"chat:-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"chat:9223372036854775808", std::nullopt},
      {"chat:-9223372036854775809", std::nullopt},
      {"chat:18446744073709551616", std::nullopt},  // would wrap to 0 in 64 bits
      {"chat:99999999999999999999999", std::nullopt},
      {"chat:", std::nullopt},
      {"chat:+", std::nullopt},
      {"chat:-", std::nullopt},
      {"chat:+-1", std::nullopt},
      {"chat:--1", std::nullopt},
      {"chat: 1", std::nullopt},
      {"chat:1 ", std::nullopt},
      {"chat:1x", std::nullopt},
      {"chat:0x10", std::nullopt},
      {"chat:1e3", std::nullopt},
      {"chat:1.0", std::nullopt},
      {"chat:\u0661", std::nullopt},  // Arabic-Indic one
      {"Chat:1", std::nullopt},
      {"chat1", std::nullopt},
      {"pause:1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chat_id(c.id), c.value) << c.id;
  // The explicit length keeps the embedded NUL, so a byte after the digits is rejected even where
  // a C string would end.
  EXPECT_EQ(parse_chat_id(std::string_view("chat:1\0", 7)), std::nullopt);
}

// Unlike chat ids, a minus sign is rejected even on zero. A plus sign and leading zeros are
// allowed, and the upper limit is the uint32 maximum.
TEST(MenuIds, PauseHoursInTheUnsigned32BitRange) {
  const struct {
    const char* id;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"pause:0", 0u},
      {"pause:1", 1u},
      {"pause:8", 8u},
      {"pause:+8", 8u},
      {"pause:0008", 8u},
      {"pause:4294967295", 4294967295u},
      {"pause:4294967296", std::nullopt},
      {"pause:-1", std::nullopt},
      {"pause:-0", std::nullopt},
      {"pause:", std::nullopt},
      {"pause:+", std::nullopt},
      {"pause:++1", std::nullopt},
      {"pause: 8", std::nullopt},
      {"pause:8h", std::nullopt},
      {"pause8", std::nullopt},
      {"chat:8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pause_id(c.id), c.value) << c.id;
}
