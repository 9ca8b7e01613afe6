#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.hpp"
#include "core/tray_menu.hpp"
#include "platform/gtk/main_loop.hpp"

typedef struct _DbusmenuServer DbusmenuServer;

namespace quillmere::gtk {

// The tray icon as a StatusNotifierItem with its menu over com.canonical.dbusmenu (named
// as a themed symbolic icon, with the pixmap as fallback), and a GtkStatusIcon (XEmbed)
// while no StatusNotifierWatcher takes the item. TRAY_READY is true exactly while one of
// the two is shown by a tray host.
class StatusTray {
 public:
  struct Handlers {
    std::function<void(std::string_view id)> menu_item;
    std::function<void()> click;
  };

  explicit StatusTray(Handlers handlers);
  ~StatusTray();
  StatusTray(const StatusTray&) = delete;
  StatusTray& operator=(const StatusTray&) = delete;

  // `fallback_icon` is used when the packaged picture cannot be decoded (may be null).
  TrayBuild build(const TrayMenu& menu, std::string_view tooltip, GdkPixbuf* fallback_icon);
  bool set_menu(const TrayMenu& menu);
  bool set_tooltip(const std::string& tooltip);
  bool set_label(const std::optional<std::string>& label);
  void when_settled(std::function<void()> then);

  // The bus name the item is exported under (for diagnostics and tests).
  const std::string& bus_name() const { return bus_name_; }

 private:
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data);

  void register_item();
  void emit(const char* signal, GVariant* args);
  void start_fallback();
  void stop_fallback();
  void update_ready();
  void settle();
  bool xembed_tray_present() const;
  void popup_fallback_menu(guint button, guint32 time);

  Handlers handlers_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint watch_ = 0;
  Timer settle_timer_;
  Timer retry_timer_;
  unsigned attempts_ = 0;
  unsigned generation_ = 0;  // tells a current registration answer from a stale one
  DbusmenuServer* menu_server_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  GVariant* pixmap_ = nullptr;   // a(iiay), the icon for the item
  std::string icon_name_;        // the symbolic icon, preferred by panels that recolour it
  std::string icon_theme_path_;  // the folder holding it
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* fallback_menu_ = nullptr;
  TrayMenu menu_;
  std::string bus_name_;
  std::string tooltip_;
  std::string label_;
  bool registered_ = false;
  bool watcher_answered_ = false;
  bool settled_ = false;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace quillmere::gtk
