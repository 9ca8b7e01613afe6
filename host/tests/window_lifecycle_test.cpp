/*
 * Tests the main window's lifecycle against FakePlatform, which records each call by name. It
 * covers show_main's three steps, how apply_appearance picks the theme call and background colour,
 * and what a close request does depending on tray readiness, pending sends and the hint marker
 * file. It also checks the order of steps setup takes at start. FlagReset clears the process-wide
 * flags around each fixture.
 */
#include "core/window_lifecycle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/flags.hpp"
#include "core/startup.hpp"
#include "core/text_file.hpp"
#include "fake_platform.hpp"
#include "temp_dir.hpp"

using namespace quillmere;
using ::testing::ElementsAre;

namespace {

struct FlagReset {
  FlagReset() { reset(); }
  ~FlagReset() { reset(); }
  static void reset() {
    // Flags are cleared on construction and destruction, so a failing test leaves nothing set for
    // the next one.
    TRAY_READY = false;
    QUITTING = false;
    SENDS_PENDING = false;
    QUIT_ASKED_AT = 0;
  }
};

}  // namespace

TEST(ShowMain, TriesEveryStepEvenWhenEarlierOnesFail) {
  FakePlatform p;
  p.fail_all = true;
  // With fail_all every platform call fails, yet show_main still makes all three.
  show_main(p);
  EXPECT_THAT(p.calls, ElementsAre("show", "unminimize", "focus"));
}

TEST(ShowMain, DoesNothingWithoutTheWindow) {
  FakePlatform p;
  p.window = false;
  show_main(p);
  EXPECT_TRUE(p.calls.empty());
}

TEST(ApplyAppearance, ThemeAndBothBackgrounds) {
  const struct {
    const char* mode;
    std::optional<Theme> system;
    const char* theme_call;
    Rgb colour;
  } cases[] = {
      {"dark", Theme::light, "theme:dark", kDarkBackground},
      {"light", Theme::dark, "theme:light", kLightBackground},
      {"system", Theme::dark, "theme:system", kDarkBackground},
      {"system", Theme::light, "theme:system", kLightBackground},
      {"system", std::nullopt, "theme:system", kLightBackground},  // theme unreadable
      {"dark\n", Theme::light, "theme:system", kLightBackground},
      {"DARK", Theme::light, "theme:system", kLightBackground},
  };
  // Only the exact strings "dark" and "light" are honoured. Anything else, even with a newline or
  // in capitals, becomes system, which follows the system theme and falls back to light when the
  // theme cannot be read.
  for (const auto& c : cases) {
    FakePlatform p;
    p.system_theme = c.system;
    apply_appearance(p, c.mode);
    // The theme is set first, then the window and web view backgrounds, both to the same colour.
    EXPECT_THAT(p.calls, ElementsAre(c.theme_call, "window-bg", "webview-bg")) << c.mode;
    EXPECT_EQ(p.window_bg, c.colour) << c.mode;
    EXPECT_EQ(p.webview_bg, c.colour) << c.mode;
  }
}

class CloseRequest : public ::testing::Test {
 protected:
  FlagReset flags;
  TempDir dir;
  // The config folder is nested and absent at first, so writing the marker has to create it.
  std::filesystem::path config = dir.path() / "nested" / "com.quillmere.desktop";
  std::filesystem::path marker = config / "background-hint-shown";
  FakePlatform p;
};

TEST_F(CloseRequest, WithoutATrayTheWindowCloses) {
  EXPECT_EQ(on_main_close_requested(p, config), CloseAction::close);
  // With no tray and no pending sends, closing needs no platform calls.
  EXPECT_TRUE(p.calls.empty());
}

TEST_F(CloseRequest, WithoutATrayAndSendsPendingTheGuardKeepsTheWindowOnce) {
  SENDS_PENDING = true;
  // The first close with pending sends shows the window, asks the page and keeps the window open.
  // The next close goes through and sets QUITTING.
  EXPECT_EQ(on_main_close_requested(p, config), CloseAction::keep);
  EXPECT_THAT(p.calls, ElementsAre("show", "unminimize", "focus", "emit:quit-requested:null"));
  EXPECT_FALSE(QUITTING);
  EXPECT_EQ(on_main_close_requested(p, config), CloseAction::close) << "asked again within 30 s";
  EXPECT_TRUE(QUITTING);
  // No marker is written, because the window closes rather than hides.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(CloseRequest, WhileQuittingTheWindowCloses) {
  TRAY_READY = true;
  QUITTING = true;
  EXPECT_EQ(on_main_close_requested(p, config), CloseAction::close);
  // While already quitting, the window closes even with a tray, and no hint is shown.
  EXPECT_TRUE(p.notifications.empty());
}

TEST_F(CloseRequest, FirstCloseHidesWithTheHintOnceThenSilently) {
  TRAY_READY = true;
  // With a tray the window hides. The first time, a notification is shown and the marker is
  // written with "1".
  EXPECT_EQ(on_main_close_requested(p, config), CloseAction::hide);
  ASSERT_EQ(p.notifications.size(), 1u);
  EXPECT_EQ(p.notifications[0].first, "Quillmere is still running");
  EXPECT_EQ(p.notifications[0].second, "Chat alerts keep coming. Find it in the menu bar, or quit from there.");
  EXPECT_EQ(read_text_file(marker), "1");

  // While the marker exists, the hint is not shown again.
  EXPECT_EQ(on_main_close_requested(p, config), CloseAction::hide);
  EXPECT_EQ(p.notifications.size(), 1u);
  EXPECT_THAT(p.calls, ElementsAre("hide", "notify", "hide"));

  std::filesystem::remove(marker);
  on_main_close_requested(p, config);
  EXPECT_EQ(p.notifications.size(), 2u) << "a deleted marker brings the hint back";
}

TEST_F(CloseRequest, FailedNotificationStillWritesTheMarker) {
  TRAY_READY = true;
  p.fail_all = true;
  EXPECT_EQ(on_main_close_requested(p, config), CloseAction::hide);
  // The marker is written even though notify failed, so the hint is not retried.
  EXPECT_EQ(read_text_file(marker), "1");
}

TEST_F(CloseRequest, NoConfigFolderMeansNoHintButStillHides) {
  TRAY_READY = true;
  // Without a config folder the window still hides, but with no hint.
  EXPECT_EQ(on_main_close_requested(p, std::nullopt), CloseAction::hide);
  // A file where the folder should be: the folder cannot be made, so no hint and no marker.
  std::ofstream(dir.path() / "blocker") << "x";
  EXPECT_EQ(on_main_close_requested(p, dir.path() / "blocker" / "app"), CloseAction::hide);
  EXPECT_TRUE(p.notifications.empty());
  EXPECT_THAT(p.calls, ElementsAre("hide", "hide"));
}

class Setup : public ::testing::Test {
 protected:
  FlagReset flags;
  TempDir dir;
  FakePlatform p;
  // Keeps only the show calls, to count how often the window appeared.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& c : p.calls)
      if (c == "show") out.push_back(c);
    return out;
  }
};

TEST_F(Setup, AppliesTheStoredAppearanceBeforeShowingAndTheTrayAfter) {
  std::ofstream(dir.path() / "appearance") << "dark";
  // Order is title bar, then the appearance read from the stored file, then show, unminimize and
  // focus, with the tray built last.
  EXPECT_FALSE(setup(p, {}, dir.path()));
  EXPECT_THAT(p.calls, ElementsAre("title-bar", "theme:dark", "window-bg", "webview-bg", "show", "unminimize", "focus",
                                   "build-tray"));
  EXPECT_EQ(p.webview_bg, kDarkBackground);
}

TEST_F(Setup, MissingConfigFolderFollowsTheSystem) {
  p.system_theme = Theme::dark;
  EXPECT_FALSE(setup(p, {}, std::nullopt));
  EXPECT_EQ(p.window_bg, kDarkBackground);
}

TEST_F(Setup, HiddenStartShowsTheWindowOnlyWithoutATray) {
  LaunchArgs hidden;
  hidden.hidden = true;
  setup(p, hidden, dir.path());
  EXPECT_EQ(shown().size(), 1u) << "no tray: the window is the only way in";

  p.calls.clear();
  TRAY_READY = true;
  setup(p, hidden, dir.path());
  // With the tray ready, a hidden start shows nothing.
  EXPECT_TRUE(shown().empty());

  p.calls.clear();
  setup(p, {}, dir.path());
  // Without hidden, the window is shown whether or not there is a tray.
  EXPECT_EQ(shown().size(), 1u);
}

TEST_F(Setup, WithoutTheWindowOnlyTheAppearanceIsSkipped) {
  p.window = false;
  EXPECT_FALSE(setup(p, {}, dir.path()));
  // Without a window, only the tray is built.
  EXPECT_THAT(p.calls, ElementsAre("build-tray"));
}

TEST_F(Setup, HiddenStartWaitsForTheTrayHostsAnswer) {
  LaunchArgs hidden;
  hidden.hidden = true;
  // The tray's outcome is not known at once, so setup registers a waiter instead of deciding.
  p.tray_settles_at_once = false;
  setup(p, hidden, dir.path());
  EXPECT_TRUE(shown().empty()) << "nothing decided before the tray host answered";
  ASSERT_EQ(p.settle_waiters.size(), 1u);
  TRAY_READY = true;  // a tray host took the icon
  // Calling the waiter stands in for the tray host's answer.
  p.settle_waiters[0]();
  EXPECT_TRUE(shown().empty());

  p.settle_waiters.clear();
  TRAY_READY = false;
  setup(p, hidden, dir.path());
  p.settle_waiters.at(0)();
  EXPECT_EQ(shown().size(), 1u) << "no tray host took it";
}

TEST_F(Setup, BuildsTheTrayWithTheStartMenuAndTooltip) {
  setup(p, {}, dir.path());
  // The first menu has no groups and is not paused, and the tooltip is the plain name with no
  // title.
  EXPECT_EQ(p.tray_menu, tray_menu({}, false));
  EXPECT_EQ(p.tray_tooltip, "Quillmere");
  EXPECT_FALSE(p.tray_title);
}
