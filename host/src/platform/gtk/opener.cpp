#include "platform/gtk/facilities.hpp"
#include "platform/gtk/facility_args.hpp"

namespace quillmere::gtk {

// Opens an address of the opener list (checked by the router) with the desktop's handler.
void register_opener(IpcRouter& router, GtkWindow* window) {
  router.add_facility("opener|open_url", [window](const nlohmann::json& args, IpcReply reply) {
    const auto url = text_arg(args, "url");
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window, url.c_str(), GDK_CURRENT_TIME, &error)) {
      const std::string text = error ? error->message : "could not open " + url;
      g_clear_error(&error);
      return reply(IpcResult::failure(text));
    }
    reply(IpcResult::success());
  });
}

}  // namespace quillmere::gtk
