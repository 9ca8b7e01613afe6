#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/platform.hpp"

namespace quillmere {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::chrono::milliseconds kQuitConfirmWindow{30'000};

// Whether the program may quit now. With sends pending the first request is held back;
// another within 30 s of the previous one goes through. Every held request restarts the 30 s.
bool quit_now(const WallClock& clock = std::chrono::system_clock::now);

enum class ExitDecision { proceed, cancel };

// An exit request reaching the application. One with an exit code is the program's own
// (quit_app, the tray's Quit, a restart) and always passes; a member's quit through the
// application (its quit action, Ctrl+Q) goes through the guard and, when held back,
// brings the window forward and asks the page.
ExitDecision on_exit_requested(Platform& platform, std::optional<int> exit_code);

// The tray's "Quit Quillmere": exits with status 0 when the guard allows, else asks the page.
void quit_from_tray(Platform& platform);

}  // namespace quillmere
