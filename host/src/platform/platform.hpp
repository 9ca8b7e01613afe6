#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/appearance.hpp"

namespace quillmere {

// What the host logic needs from a desktop toolkit. One implementation per toolkit
// (platform/gtk now); every operation reports failure instead of throwing, and the
// callers decide which failures matter (almost none do).
class Platform {
 public:
  virtual ~Platform() = default;

  // The window `main`.
  virtual bool has_main_window() const = 0;
  virtual bool set_overlay_title_bar() = 0;
  virtual bool show_window() = 0;
  virtual bool unminimize_window() = 0;
  virtual bool focus_window() = 0;
  virtual bool hide_window() = 0;
  // nullopt follows the system.
  virtual bool set_window_theme(std::optional<Theme> theme) = 0;
  virtual std::optional<Theme> window_theme() const = 0;
  virtual bool set_window_background(Rgb colour) = 0;
  virtual bool set_webview_background(Rgb colour) = 0;

  virtual bool show_notification(const std::string& title, const std::string& body) = 0;

  // Delivers a host event with a JSON payload to the page of every window.
  virtual void emit_event(std::string_view name, const std::string& json_payload) = 0;
};

}  // namespace quillmere
