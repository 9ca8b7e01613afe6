/*
 * Guards quitting while sends are pending. A first request is held and recorded in QUIT_ASKED_AT,
 * and the page is asked through "quit-requested" after the window comes forward; a second request
 * within kQuitConfirmWindow passes. Both exit paths then set QUITTING, so later exit and close
 * requests go through unchecked.
 */
#include "core/quit_guard.hpp"

#include "core/flags.hpp"
#include "core/window_lifecycle.hpp"

namespace quillmere {
namespace {

std::uint64_t epoch_ms(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // A time before the epoch is clamped to 0 rather than wrapping in the unsigned result.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void ask_page(Platform& platform) {
  show_main(platform);
  platform.emit_event("quit-requested", "null");
}

}  // namespace

bool quit_now(const WallClock& clock) {
  if (!SENDS_PENDING.load()) return true;
  const std::uint64_t now = epoch_ms(clock());
  // One swap: reading the previous request and recording this one cannot be split.
  const std::uint64_t previous = QUIT_ASKED_AT.exchange(now);
  if (previous == 0) return false;
  // A clock set back since the previous request counts as no time passed; e.g. previous 100000 and
  // now 120000 gives 20000, under 30000, so the quit goes through.
  const std::uint64_t since = now >= previous ? now - previous : 0;
  return since < static_cast<std::uint64_t>(kQuitConfirmWindow.count());
}

ExitDecision on_exit_requested(Platform& platform, std::optional<int> exit_code) {
  if (exit_code || QUITTING.load()) return ExitDecision::proceed;
  if (quit_now()) {
    QUITTING = true;
    return ExitDecision::proceed;
  }
  ask_page(platform);
  return ExitDecision::cancel;
}

void quit_from_tray(Platform& platform) {
  if (quit_now()) {
    QUITTING = true;
    platform.exit_process(0);
    return;
  }
  ask_page(platform);
}

}  // namespace quillmere
