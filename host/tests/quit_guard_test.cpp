/*
 * Checks the quit guard. While SENDS_PENDING is set, it holds back a quit by showing, unminimizing
 * and focusing the window and emitting quit-requested. A second request within 30 seconds goes
 * through. TRAY_READY, QUITTING, SENDS_PENDING and QUIT_ASKED_AT are globals shared by every test,
 * so the fixture clears them before and after each one. Time comes from an injected clock, and
 * FakePlatform records each call made on it.
 */
#include "core/quit_guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/flags.hpp"
#include "fake_platform.hpp"

using namespace quillmere;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

struct Guard : ::testing::Test {
  Guard() { reset(); }
  ~Guard() override { reset(); }
  static void reset() {
    TRAY_READY = false;
    QUITTING = false;
    SENDS_PENDING = false;
    QUIT_ASKED_AT = 0;
  }

  // The start is fixed in milliseconds since the epoch; tests move time by changing now, which the
  // clock lambda reads through this.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'700'000'000'000ms);
  WallClock clock = [this] { return now; };
  FakePlatform p;
};

}  // namespace

TEST_F(Guard, NothingPendingAlwaysQuits) {
  EXPECT_TRUE(quit_now(clock));
  EXPECT_TRUE(quit_now(clock));
  EXPECT_EQ(QUIT_ASKED_AT, 0u) << "nothing recorded";
}

TEST_F(Guard, TimingOfRepeatedRequests) {
  SENDS_PENDING = true;
  const struct {
    std::chrono::milliseconds advance;
    bool quits;
    const char* why;
  } steps[] = {
      {0ms, false, "first request is held back"},
      {29'999ms, true, "second within 30 s passes"},
      {30'000ms, false, "exactly 30 s later is too late"},
      {31'000ms, false, "31 s later: held again"},
      {1ms, true, "and the next one right after passes"},
      {-5'000ms, true, "clock went backwards: counts as no time passed"},
      {-3'600'000ms, true, "far backwards too"},
  };
  for (const auto& s : steps) {
    // Advances add up from step to step. QUIT_ASKED_AT records every request in milliseconds,
    // whether it quits or not. A gap of 30000 ms or more counts as a new first request, and a
    // negative gap counts as no time.
    now += s.advance;
    EXPECT_EQ(quit_now(clock), s.quits) << s.why;
    EXPECT_EQ(QUIT_ASKED_AT, std::uint64_t(now.time_since_epoch() / 1ms)) << "every request is recorded: " << s.why;
  }
}

TEST_F(Guard, ClockBeforeTheEpochReadsAsNever) {
  SENDS_PENDING = true;
  // A time before the epoch is stored as 0, which also means never asked, so every request at that
  // time is held.
  now = std::chrono::system_clock::time_point(-5s);
  EXPECT_FALSE(quit_now(clock));
  EXPECT_EQ(QUIT_ASKED_AT, 0u);
  EXPECT_FALSE(quit_now(clock)) << "0 means never asked, so this is a first request again";
}

TEST_F(Guard, SystemQuitHeldOnceThenAllowed) {
  SENDS_PENDING = true;
  EXPECT_EQ(on_exit_requested(p, std::nullopt), ExitDecision::cancel);
  EXPECT_THAT(p.calls, ElementsAre("show", "unminimize", "focus", "emit:quit-requested:null"));
  EXPECT_FALSE(QUITTING);

  p.calls.clear();
  EXPECT_EQ(on_exit_requested(p, std::nullopt), ExitDecision::proceed);
  EXPECT_TRUE(QUITTING);
  EXPECT_TRUE(p.calls.empty());
}

TEST_F(Guard, ProgrammaticExitsAndQuittingPassUntouched) {
  SENDS_PENDING = true;
  // A request with an exit code skips the guard entirely; only a request without one is guarded.
  EXPECT_EQ(on_exit_requested(p, 0), ExitDecision::proceed);
  EXPECT_EQ(on_exit_requested(p, 3), ExitDecision::proceed);
  EXPECT_EQ(QUIT_ASKED_AT, 0u) << "the guard was not consulted";
  QUITTING = true;  // the member confirmed and the page sent quit_app
  EXPECT_EQ(on_exit_requested(p, std::nullopt), ExitDecision::proceed);
  EXPECT_TRUE(p.calls.empty());
}

TEST_F(Guard, TrayQuit) {
  // With nothing pending the tray quits at once with code 0. With sends pending, the first tray
  // quit is held like a system quit and the second one exits.
  quit_from_tray(p);
  EXPECT_THAT(p.calls, ElementsAre("exit:0"));
  EXPECT_TRUE(QUITTING);

  reset();
  p.calls.clear();
  SENDS_PENDING = true;
  quit_from_tray(p);
  EXPECT_THAT(p.calls, ElementsAre("show", "unminimize", "focus", "emit:quit-requested:null"));
  EXPECT_FALSE(QUITTING);
  quit_from_tray(p);
  EXPECT_EQ(p.calls.back(), "exit:0");
  EXPECT_TRUE(QUITTING);
}
