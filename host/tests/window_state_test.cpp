/*
 * Tests saving and restoring window geometry. serialize_window_state writes one window's entry
 * into a JSON object and leaves other entries alone. parse_window_state reads the entry back, or
 * gives nothing for any malformed one. fit_to_monitors rejects frames that cannot be reached on
 * the known monitors and raises sizes that are too small to the minimum.
 */
#include "core/window_state.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace quillmere;

TEST(WindowState, RoundTripsAndKeepsOtherWindows) {
  const WindowState s{{40, 60, 1300, 850}, true, false, true};
  // Other windows' entries in the existing text must survive the write.
  const auto text = serialize_window_state(R"({"other": {"x": 1}})", "main", s);
  EXPECT_EQ(parse_window_state(text, "main"), s);
  EXPECT_TRUE(nlohmann::json::parse(text).contains("other"));
  // The written entry carries no visible key.
  EXPECT_FALSE(nlohmann::json::parse(text)["main"].contains("visible"));
}

TEST(WindowState, CorruptFilesGiveNothing) {
  // Each case makes the whole parse fail: text that is not JSON or is truncated, a non-object, or
  // a missing, non-integer, non-positive or out-of-range field.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"main": 5})",
      R"({"other": {"x": 0, "y": 0, "width": 900, "height": 600}})",
      R"({"main": {"x": 0, "y": 0, "width": 900}})",
      R"({"main": {"x": "0", "y": 0, "width": 900, "height": 600}})",
      R"({"main": {"x": 0, "y": 0, "width": 900.5, "height": 600}})",
      R"({"main": {"x": 0, "y": 0, "width": -900, "height": 600}})",
      R"({"main": {"x": 0, "y": 0, "width": 0, "height": 600}})",
      R"({"main": {"x": 0, "y": 0, "width": 99999999999, "height": 600}})",
      R"({"main": {"x": 0, "y": 0, "width": 900, "height": 600})",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_window_state(c, "main")) << c;
}

// Unlike geometry, a flag of the wrong type does not reject the entry; it falls back to false for
// maximized and true for decorated.
TEST(WindowState, FlagsOfTheWrongTypeFallBack) {
  const auto s = parse_window_state(
      R"({"main": {"x": 1, "y": 2, "width": 1000, "height": 700, "maximized": "yes", "decorated": 0}})", "main");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->maximized);
  EXPECT_TRUE(s->decorated);
}

TEST(WindowState, FitToMonitors) {
  const Rect left{0, 0, 1920, 1080}, right{1920, 0, 2560, 1440};
  const Rect both[] = {left, right};
  const Rect only_left[] = {left};
  const struct {
    const char* what;
    Rect frame;
    std::span<const Rect> monitors;
    bool restored;
  } cases[] = {
      {"on the first screen", {100, 100, 1200, 800}, both, true},
      {"on the second screen", {2500, 200, 1200, 800}, both, true},
      {"second screen unplugged", {2500, 200, 1200, 800}, only_left, false},
      {"far off to the left", {-5000, 100, 1200, 800}, both, false},
      {"title strip above every screen", {100, -900, 1200, 800}, both, false},
      {"mostly off but grabbable", {1800, 100, 1200, 800}, only_left, true},
      {"only a sliver visible", {1900, 100, 1200, 800}, only_left, false},
      {"no monitors known", {0, 0, 1200, 800}, {}, false},
  };
  // At x 1800 with width 1200 on a 1920-wide screen, 120 pixels stay visible and the frame is
  // kept, while at x 1900 only 20 remain and it is rejected. With no monitors known, nothing is
  // restored.
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_monitors({c.frame}, c.monitors).has_value(), c.restored) << c.what;
  }
}

TEST(WindowState, TooSmallIsRaisedToTheMinimum) {
  const Rect screen[] = {{0, 0, 1920, 1080}};
  const auto fitted = fit_to_monitors({{10, 10, 300, 200}}, screen);
  ASSERT_TRUE(fitted);
  // The position is kept, and only the width and height are raised to kMinWidth and kMinHeight.
  EXPECT_EQ(fitted->frame, (Rect{10, 10, kMinWidth, kMinHeight}));
}
