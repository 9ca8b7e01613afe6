#include <libnotify/notify.h>

#include <cstdio>

#include "build_config.hpp"
#include "platform/gtk/host.hpp"

namespace quillmere::gtk {

bool Host::show_notification(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(build_config::kProductName)) return false;
  NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), build_config::kAppId);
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

}  // namespace quillmere::gtk
