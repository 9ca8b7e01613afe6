#pragma once

#include <atomic>
#include <cstdint>

// Process-wide state shared by the window, tray and quit handlers. Every access is
// sequentially consistent (the std::atomic default).
namespace quillmere {

inline std::atomic<bool> TRAY_READY{false};
inline std::atomic<bool> QUITTING{false};
inline std::atomic<bool> SENDS_PENDING{false};
// Milliseconds since the Unix epoch of the last held-back quit request; 0 = never.
inline std::atomic<std::uint64_t> QUIT_ASKED_AT{0};

}  // namespace quillmere
