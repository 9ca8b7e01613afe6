#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Geometry and flags of one window, kept across runs. Visibility is deliberately absent.
struct WindowState {
  Rect frame;  // position and inner size in logical pixels, as last seen while "normal"
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;
inline constexpr int kDefaultWidth = 1200;
inline constexpr int kDefaultHeight = 800;

// Reads the state of `label` from the file's JSON; nullopt for anything malformed.
std::optional<WindowState> parse_window_state(std::string_view json, std::string_view label);

// Replaces the entry of `label` in `previous` (kept when other windows are stored), as JSON.
std::string serialize_window_state(std::string_view previous, std::string_view label, const WindowState& state);

// The state to restore on these monitors: sizes below the minimum are raised, and a
// window whose title strip would be on no monitor is not restored at all.
std::optional<WindowState> fit_to_monitors(const WindowState& state, std::span<const Rect> monitors);

}  // namespace quillmere
