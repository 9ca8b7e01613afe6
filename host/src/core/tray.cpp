/*
 * Builds the tray icon and routes its clicks: menu ids lead to showing the window, the tray quit
 * path, or page events carrying the parsed chat id or pause hours.
 */
#include "core/tray.hpp"

#include <string>

#include "core/quit_guard.hpp"
#include "core/window_lifecycle.hpp"

namespace quillmere {

void build_tray_icon(Platform& platform, std::ostream& diagnostics) {
  // The first menu lists no groups and unpaused alerts; a failed build only writes a diagnostic.
  const auto built = platform.build_tray(tray_menu({}, false), kTrayTooltipAtStart);
  if (!built.built) {
    diagnostics << "tray icon unavailable, close will quit instead: " << built.error << '\n';
  } else if (built.image == TrayImage::none) {
    diagnostics << "tray has no icon, close will quit instead\n";
  }
}

void on_tray_menu_event(Platform& platform, std::string_view id) {
  if (id == "open") return show_main(platform);
  if (id == "quit") return quit_from_tray(platform);
  if (const auto chat = parse_chat_id(id)) {
    show_main(platform);
    return platform.emit_event("open-chat", std::to_string(*chat));
  }
  if (const auto hours = parse_pause_id(id)) return platform.emit_event("pause-alerts", std::to_string(*hours));
}

void on_tray_icon_click(Platform& platform) { show_main(platform); }

}  // namespace quillmere
