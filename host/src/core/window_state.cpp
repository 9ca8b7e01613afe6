/*
 * Reads, writes and checks saved window geometry kept as JSON objects keyed by window label. An
 * entry is accepted only with four integer fields within kMaxExtent either way and a positive
 * size; writing replaces just that label's entry and keeps the others from the previous text.
 * fit_to_monitors raises the size to the minimum and keeps the state only when some monitor shows
 * enough of its top strip.
 */
#include "core/window_state.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quillmere {
namespace {

using nlohmann::json;

// Sizes beyond this are not a real window; reject them rather than ask the toolkit for them.
constexpr int kMaxExtent = 100000;

std::optional<int> read_int(const json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  if (v < -kMaxExtent || v > kMaxExtent) return std::nullopt;
  return static_cast<int>(v);
}

bool read_bool(const json& obj, const char* key, bool fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int overlap(int a0, int a1, int b0, int b1) { return std::max(0, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

std::optional<WindowState> parse_window_state(std::string_view text, std::string_view label) {
  // Without exceptions, unreadable text yields a discarded value, which fails is_object below.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find(std::string(label));
  if (it == doc.end() || !it->is_object()) return std::nullopt;
  const auto& w = *it;
  const auto x = read_int(w, "x"), y = read_int(w, "y");
  const auto width = read_int(w, "width"), height = read_int(w, "height");
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  WindowState state;
  state.frame = {*x, *y, *width, *height};
  state.maximized = read_bool(w, "maximized", false);
  state.fullscreen = read_bool(w, "fullscreen", false);
  state.decorated = read_bool(w, "decorated", true);
  return state;
}

std::string serialize_window_state(std::string_view previous, std::string_view label, const WindowState& s) {
  // Unreadable or non-object previous text starts a fresh object, dropping whatever it held.
  json doc = json::parse(previous, nullptr, false);
  if (!doc.is_object()) doc = json::object();
  doc[std::string(label)] = {
      {"x", s.frame.x},           {"y", s.frame.y},           {"width", s.frame.width},
      {"height", s.frame.height}, {"maximized", s.maximized}, {"fullscreen", s.fullscreen},
      {"decorated", s.decorated},
  };
  return doc.dump(2);
}

std::optional<WindowState> fit_to_monitors(const WindowState& state, std::span<const Rect> monitors) {
  WindowState out = state;
  out.frame.width = std::max(out.frame.width, kMinWidth);
  out.frame.height = std::max(out.frame.height, kMinHeight);
  // The member must be able to grab the window: some of its top strip has to be on a screen.
  constexpr int kStrip = 40, kMinVisible = 80;
  const auto& f = out.frame;
  for (const auto& m : monitors) {
    const int w = overlap(f.x, f.x + f.width, m.x, m.x + m.width);
    // Example: a frame at y -20 shares 20 of its 40 strip rows with a monitor at y 0, enough when
    // at least 80 columns also overlap.
    const int h = overlap(f.y, f.y + kStrip, m.y, m.y + m.height);
    if (w >= kMinVisible && h > 0) return out;
  }
  // No monitors, or none showing the strip, means no fit.
  return std::nullopt;
}

}  // namespace quillmere
