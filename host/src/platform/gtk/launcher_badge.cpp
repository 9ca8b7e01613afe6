#include <gio/gio.h>

#include "build_config.hpp"
#include "platform/gtk/launcher_badge.hpp"

#include <string>

namespace quillmere::gtk {

// Docks that show counts (Plank, Dash to Dock, KDE's task manager) listen for this signal
// naming the program's desktop entry.
bool send_launcher_count(std::optional<std::uint32_t> count) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const std::string app_uri = std::string("application://") + build_config::kAppId + ".desktop";
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  const bool sent = g_dbus_connection_emit_signal(bus, nullptr, "/com/quillmere/desktop/LauncherEntry",
                                                  "com.canonical.Unity.LauncherEntry", "Update",
                                                  g_variant_new("(sa{sv})", app_uri.c_str(), &props), nullptr);
  g_object_unref(bus);
  return sent;
}

}  // namespace quillmere::gtk
