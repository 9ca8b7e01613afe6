#include <libnotify/notify.h>

#include <cstdio>
#include <string>

#include "build_config.hpp"
#include "core/markup.hpp"
#include "platform/gtk/facilities.hpp"
#include "platform/gtk/facility_args.hpp"
#include "platform/gtk/host.hpp"

namespace quillmere::gtk {
namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";

// Whether the notification server reads markup in bodies, asked once per server: the
// answer is kept until another process owns the server's name.
struct ServerCaps {
  guint watch = 0;
  bool owner_seen = false;  // the watch's first report names the server asked already
  std::string owner;
  bool known = false;
  bool body_markup = true;
};

ServerCaps& server_caps() {
  static ServerCaps caps;
  return caps;
}

void server_changed(const gchar* owner) {
  auto& caps = server_caps();
  const std::string now = owner ? owner : "";
  if (caps.owner_seen && now == caps.owner) return;
  if (caps.owner_seen) caps.known = false;
  caps.owner_seen = true;
  caps.owner = now;
}

bool server_reads_body_markup() {
  auto& caps = server_caps();
  if (!caps.watch) {
    caps.watch = g_bus_watch_name(
        G_BUS_TYPE_SESSION, kServerName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer) { server_changed(owner); },
        +[](GDBusConnection*, const gchar*, gpointer) { server_changed(nullptr); }, nullptr, nullptr);
  }
  if (caps.known) return caps.body_markup;
  GList* list = notify_get_server_caps();
  // Without an answer, member text is escaped: shown with entities at worst, never run as markup.
  caps.body_markup = list == nullptr;
  for (GList* cap = list; cap; cap = cap->next) {
    if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) caps.body_markup = true;
  }
  caps.known = list != nullptr;
  g_list_free_full(list, g_free);
  return caps.body_markup;
}

}  // namespace

bool Host::show_notification(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(build_config::kProductName)) return false;
  // Member text is never markup, whatever the server would make of it.
  const auto text = notification_text(title, body, server_reads_body_markup());
  NotifyNotification* note = notify_notification_new(text.summary.c_str(), text.body.c_str(), build_config::kAppId);
  notify_notification_set_app_name(note, build_config::kProductName);
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error);
  if (error) {
    std::fprintf(stderr, "quillmere: notification not shown: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(note);
  return shown;
}

void register_notifications(IpcRouter& router, Platform& platform) {
  router.add_facility("notification|notify", [&platform](const nlohmann::json& args, IpcReply reply) {
    platform.show_notification(text_arg(args, "title"), text_arg(args, "body"));
    reply(IpcResult::success());
  });
}

}  // namespace quillmere::gtk
