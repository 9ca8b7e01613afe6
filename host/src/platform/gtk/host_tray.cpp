/*
 * Connects the Platform's tray calls to a StatusTray: menu and icon clicks go to the core's
 * handlers, and each setter reports false while no tray exists.
 */
#include "core/tray.hpp"
#include "platform/gtk/host.hpp"
#include "platform/gtk/launcher_badge.hpp"

// The Platform side of the tray: the icon, with the core's menu and click handlers.
namespace quillmere::gtk {

TrayBuild Host::build_tray(const TrayMenu& menu, std::string_view tooltip) {
  tray_ = std::make_unique<StatusTray>(StatusTray::Handlers{
      [this](std::string_view id) { on_tray_menu_event(*this, id); },
      [this] { on_tray_icon_click(*this); },
  });
  // The application's default icon wins over the window's own; both branches take a reference, so
  // the single unref below matches either.
  GdkPixbuf* window_icon = nullptr;
  GList* defaults = gtk_window_get_default_icon_list();
  if (defaults)
    window_icon = GDK_PIXBUF(g_object_ref(defaults->data));
  else if (window_ && gtk_window_get_icon(window_))
    window_icon = GDK_PIXBUF(g_object_ref(gtk_window_get_icon(window_)));
  // Frees only the list; the pixbuf used here keeps its own reference.
  g_list_free(defaults);
  auto built = tray_->build(menu, tooltip, window_icon);
  if (window_icon) g_object_unref(window_icon);
  // A tray that failed to build is dropped, so has_tray turns false and the setters return false.
  if (!built.built) tray_.reset();
  return built;
}

bool Host::has_tray() const { return tray_ != nullptr; }
bool Host::set_tray_menu(const TrayMenu& menu) { return tray_ && tray_->set_menu(menu); }
bool Host::set_tray_tooltip(const std::string& tooltip) { return tray_ && tray_->set_tooltip(tooltip); }
bool Host::set_tray_title(const std::optional<std::string>& title) { return tray_ && tray_->set_label(title); }

void Host::when_tray_settled(std::function<void()> then) {
  // Without a tray there is nothing to wait for, so the callback runs at once.
  if (!tray_) return then();
  tray_->when_settled(std::move(then));
}

bool Host::set_launcher_badge(std::optional<std::uint32_t> count) { return send_launcher_count(count); }

}  // namespace quillmere::gtk
