#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/appearance.hpp"
#include "core/tray_menu.hpp"

namespace quillmere {

enum class TrayImage { packaged, window_icon, none };

struct TrayBuild {
  bool built = false;
  TrayImage image = TrayImage::none;
  std::string error;  // why it was not built
};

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

  // The tray icon `main`. Building it does not make the tray ready: the platform sets
  // TRAY_READY while a tray host shows the icon, and clears it when the host goes away.
  virtual TrayBuild build_tray(const TrayMenu& menu, std::string_view tooltip) = 0;
  virtual bool has_tray() const = 0;
  // Replaces the whole menu; on failure the previous one stays.
  virtual bool set_tray_menu(const TrayMenu& menu) = 0;
  virtual bool set_tray_tooltip(const std::string& tooltip) = 0;
  // The text beside the icon; nullopt removes it.
  virtual bool set_tray_title(const std::optional<std::string>& title) = 0;
  // Runs `then` once it is known whether a tray host took the icon (at once when known).
  virtual void when_tray_settled(std::function<void()> then) = 0;

  // The count on the program's launcher icon; nullopt removes it.
  virtual bool set_launcher_badge(std::optional<std::uint32_t> count) = 0;

  // A programmatic exit: the process ends with `status` once the event loop unwinds.
  virtual void exit_process(int status) = 0;

  // Delivers a host event with a JSON payload to the page of every window.
  virtual void emit_event(std::string_view name, const std::string& json_payload) = 0;
};

}  // namespace quillmere
