/*
 * Shows the main window, applies the theme and backgrounds, and decides what a close request does.
 * While quitting the window closes; without a ready tray the quit guard decides; otherwise the
 * window hides, with a one-time notice tracked by a marker file in the configuration folder.
 */
#include "core/window_lifecycle.hpp"

#include <system_error>

#include "core/config_dir.hpp"
#include "core/flags.hpp"
#include "core/quit_guard.hpp"
#include "core/text_file.hpp"

namespace quillmere {

void show_main(Platform& platform) {
  if (!platform.has_main_window()) return;
  platform.show_window();
  platform.unminimize_window();
  platform.focus_window();
}

void apply_appearance(Platform& platform, std::string_view mode) {
  Theme in_effect;
  if (const auto fixed = fixed_theme(mode)) {
    platform.set_window_theme(fixed);
    in_effect = *fixed;
  } else {
    platform.set_window_theme(std::nullopt);
    // With no fixed theme, the backgrounds follow the theme the platform reports, or light when it
    // reports none.
    in_effect = platform.window_theme().value_or(Theme::light);
  }
  const Rgb colour = background_for(in_effect);
  platform.set_window_background(colour);
  platform.set_webview_background(colour);
}

CloseAction on_main_close_requested(Platform& platform, const std::optional<std::filesystem::path>& config) {
  if (QUITTING.load()) return CloseAction::close;
  if (!TRAY_READY.load()) {
    // A member's quit: asking only after the window is gone would leave nothing to answer in.
    return on_exit_requested(platform, std::nullopt) == ExitDecision::proceed ? CloseAction::close : CloseAction::keep;
  }
  platform.hide_window();
  if (!config) return CloseAction::hide;
  const auto marker = *config / kBackgroundHintFile;
  std::error_code ec;
  if (std::filesystem::exists(marker, ec)) return CloseAction::hide;
  if (!ensure_dir(*config)) return CloseAction::hide;
  platform.show_notification("Quillmere is still running",
                             "Chat alerts keep coming. Find it in the menu bar, or quit from there.");
  // The result is ignored: if the marker is not written, the hint is shown again on the next
  // close.
  write_file_atomically(marker, "1");
  return CloseAction::hide;
}

}  // namespace quillmere
