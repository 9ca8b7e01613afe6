#include "core/startup.hpp"

#include "core/config_dir.hpp"
#include "core/flags.hpp"
#include "core/tray.hpp"
#include "core/window_lifecycle.hpp"

namespace quillmere {

std::optional<std::string> setup(Platform& platform, const LaunchArgs& args,
                                 const std::optional<std::filesystem::path>& config) {
  if (platform.has_main_window()) {
    platform.set_overlay_title_bar();
    const auto mode = config ? read_appearance_file(*config / kAppearanceFile) : std::string("system");
    apply_appearance(platform, mode);
  }
  // A member who opened the program sees its window before the tray is set up.
  if (!args.hidden) {
    show_main(platform);
    build_tray_icon(platform);
    return std::nullopt;
  }
  // Without a tray the window is the only way in, so a login-item start shows it too.
  // Whether a tray host takes the icon is known only after it answered.
  build_tray_icon(platform);
  platform.when_tray_settled([&platform] {
    if (!TRAY_READY.load()) show_main(platform);
  });
  return std::nullopt;
}

}  // namespace quillmere
