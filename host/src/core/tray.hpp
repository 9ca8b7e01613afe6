#pragma once

#include <iostream>
#include <string_view>

#include "core/platform.hpp"
#include "core/tray_menu.hpp"

namespace quillmere {

// Builds the icon `main` with the start menu and tooltip; writes the diagnostic when the
// icon could not be built or has no image (closing the window then quits). The platform
// sets TRAY_READY once a tray host actually shows the icon.
void build_tray_icon(Platform& platform, std::ostream& diagnostics = std::cerr);

// A clicked menu item: open, quit, "chat:{id}" or "pause:{hours}"; anything else is ignored.
void on_tray_menu_event(Platform& platform, std::string_view id);

// A (left) click on the icon itself.
void on_tray_icon_click(Platform& platform);

}  // namespace quillmere
