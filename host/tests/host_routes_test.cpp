/*
 * Tests how page requests under /.host/ are read. parse_host_route maps a path to the operation it
 * is checked as, parse_query decodes query text, and two predicates choose which request and
 * response headers are forwarded. The file also tests the desktop entry that autostart_entry
 * writes and that autostart_entry_enabled reads back.
 */
#include "core/host_routes.hpp"

#include <gtest/gtest.h>

#include "core/autostart.hpp"

using namespace quillmere;

// Only paths that start exactly with "/.host/" are host routes. An unknown one still parses, but
// with an empty operation.
TEST(HostRoutes, RoutesAndTheOperationsTheyAreCheckedAs) {
  const struct {
    const char* path;
    const char* operation;  // nullptr: not a host route at all
  } cases[] = {
      {"/.host/http", "http|fetch"},
      {"/.host/fs/write_file", "fs|write_file"},
      {"/.host/fs/download", "fs|download"},
      {"/.host/clipboard/write_image", "clipboard|write_image"},
      {"/.host/fs/read_file", ""},
      {"/.host/", ""},
      {"/.hostile", nullptr},
      {"/index.html", nullptr},
      {"/assets/.host/http", nullptr},
  };
  for (const auto& c : cases) {
    const auto route = parse_host_route(c.path, "");
    ASSERT_EQ(route.has_value(), c.operation != nullptr) << c.path;
    if (route) {
      EXPECT_EQ(route->operation, c.operation) << c.path;
    }
  }
}

TEST(HostRoutes, QueryDecoding) {
  // A pair with a bad percent escape is dropped, as is an empty key. A key without "=" gets an
  // empty value, and "+" decodes to a space. That leaves four keys: url, rid, empty and url2.
  const auto q = parse_query("url=https%3A%2F%2Fquillmere.com%2Fapi%3Fa%3D1%26b%3D2&rid=r+1&bad=%zz&=x&empty=&url2");
  EXPECT_EQ(q.at("url"), "https://quillmere.com/api?a=1&b=2");
  EXPECT_EQ(q.at("rid"), "r 1");
  EXPECT_EQ(q.at("empty"), "");
  EXPECT_EQ(q.at("url2"), "");
  EXPECT_FALSE(q.contains("bad"));
  EXPECT_EQ(q.size(), 4u);
  // A repeated key keeps its last value.
  EXPECT_EQ(parse_query("a=1&a=2").at("a"), "2");
}

TEST(HostRoutes, HeadersPassedThrough) {
  // Header names match in any case, as "accept" and "COOKIE" show.
  for (const char* h : {"Authorization", "accept", "Content-Type", "App-Platform", "X-Socket-ID", "Range"})
    EXPECT_TRUE(forward_request_header(h)) << h;
  for (const char* h : {"Host", "Origin", "COOKIE", "Content-Length", "Transfer-Encoding", "Referer", ""})
    EXPECT_FALSE(forward_request_header(h)) << h;
  for (const char* h : {"Content-Type", "Content-Range", "ETag", "Location"})
    EXPECT_TRUE(forward_response_header(h)) << h;
  for (const char* h : {"Set-Cookie", "Content-Encoding", "content-length", "Connection"})
    EXPECT_FALSE(forward_response_header(h)) << h;
}

TEST(Autostart, EntryStartsHiddenAndQuotesThePath) {
  // The path is wrapped in double quotes. A quote or dollar sign in it ends up with two
  // backslashes before it, and "%" is doubled.
  const auto entry = autostart_entry("/opt/My Apps/quill\"mere$%");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\"/opt/My Apps/quill\\\\\"mere\\\\$%%\" --hidden\n"), std::string::npos) << entry;
  EXPECT_TRUE(autostart_entry_enabled(entry));
}

// Only keys in the [Desktop Entry] group count, so Hidden=true under a Desktop Action group
// changes nothing. CRLF line ends are read too, and empty text counts as enabled.
TEST(Autostart, DesktopsCanSwitchTheEntryOff) {
  const struct {
    const char* entry;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=q --hidden\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n", false},
      {"[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_enabled(c.entry), c.enabled) << c.entry;
}
