/*
 * Tests how tray events become platform calls, which FakePlatform records as strings. Valid menu
 * ids show the window, emit an event to the page or exit, and invalid ids do nothing. Quitting
 * while sends are pending asks the page first. build_tray_icon is checked for the diagnostic it
 * writes for each tray outcome.
 */
#include "core/tray.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/flags.hpp"
#include "fake_platform.hpp"

using namespace quillmere;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct TrayEvents : ::testing::Test {
  TrayEvents() { reset(); }
  ~TrayEvents() override { reset(); }
  // These flags are process-wide, so they are cleared both before and after each test.
  static void reset() {
    QUITTING = false;
    SENDS_PENDING = false;
    QUIT_ASKED_AT = 0;
  }
  FakePlatform p;
};

}  // namespace

TEST_F(TrayEvents, EachItem) {
  const struct {
    const char* id;
    std::vector<std::string> calls;
  } cases[] = {
      {"open", {"show", "unminimize", "focus"}},
      {"chat:42", {"show", "unminimize", "focus", "emit:open-chat:42"}},
      {"chat:-9223372036854775808", {"show", "unminimize", "focus", "emit:open-chat:-9223372036854775808"}},
      {"pause:8", {"emit:pause-alerts:8"}},
      {"pause:+1", {"emit:pause-alerts:1"}},
      {"pause:0", {"emit:pause-alerts:0"}},
      {"quit", {"exit:0"}},
      {"chat:9223372036854775808", {}},
      {"chat:abc", {}},
      {"pause:-1", {}},
      {"pause:4294967296", {}},
      {"", {}},
      {"Open", {}},
      {"quit ", {}},
  };
  for (const auto& c : cases) {
    p.calls.clear();
    // A quit case may set QUITTING, so it is cleared before each id.
    QUITTING = false;
    on_tray_menu_event(p, c.id);
    EXPECT_EQ(p.calls, c.calls) << c.id;
  }
}

TEST_F(TrayEvents, QuitWithSendsPendingAsksThePageFirst) {
  SENDS_PENDING = true;
  on_tray_menu_event(p, "quit");
  EXPECT_THAT(p.calls, ElementsAre("show", "unminimize", "focus", "emit:quit-requested:null"));
  EXPECT_FALSE(p.exit_status);
  // A second quit straight after the first exits with status 0, even though sends are still
  // pending.
  on_tray_menu_event(p, "quit");
  EXPECT_EQ(p.exit_status, 0);
}

TEST_F(TrayEvents, IconClickShowsTheWindow) {
  on_tray_icon_click(p);
  EXPECT_THAT(p.calls, ElementsAre("show", "unminimize", "focus"));
}

TEST(TrayBuild, Diagnostics) {
  const struct {
    TrayBuild build;
    const char* written;
  } cases[] = {
      {{true, TrayImage::packaged, {}}, ""},
      {{true, TrayImage::window_icon, {}}, ""},
      {{true, TrayImage::none, {}}, "tray has no icon, close will quit instead\n"},
      {{false, TrayImage::packaged, "no session bus"},
       "tray icon unavailable, close will quit instead: no session bus\n"},
      {{false, TrayImage::none, "no session bus"}, "tray icon unavailable, close will quit instead: no session bus\n"},
  };
  // A diagnostic is written only when close cannot fall back to the tray: either the tray has no
  // image, or it is unavailable, in which case its reason is appended.
  for (const auto& c : cases) {
    FakePlatform p;
    p.tray_build = c.build;
    std::ostringstream out;
    build_tray_icon(p, out);
    EXPECT_EQ(out.str(), c.written);
  }
}
