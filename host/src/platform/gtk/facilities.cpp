#include <string>

#include "build_config.hpp"
#include "platform/gtk/host.hpp"

namespace quillmere::gtk {

void Host::receive_links(const std::vector<std::string>& links) {
  emit_event("deep-link", nlohmann::json(links).dump());
}

// Facility operations the page can reach; each is also checked against the grant.
void Host::register_facilities() {
  auto constant = [this](const char* op, nlohmann::json value) {
    router_.add_facility(op, [value](const nlohmann::json&, IpcReply reply) { reply(IpcResult::success(value)); });
  };
  constant("app|name", build_config::kProductName);
  constant("app|version", build_config::kVersion);
  constant("app|identifier", build_config::kAppId);
  constant("app|framework_version",
           webkit_get_major_version() * 10000 + webkit_get_minor_version() * 100 + webkit_get_micro_version());
  constant("app|bundle_type", "executable");
  constant("app|supports_multiple_windows", false);

  router_.add_facility("deep-link|get_current", [this](const nlohmann::json&, IpcReply reply) {
    reply(IpcResult::success(args_.links.empty() ? nlohmann::json(nullptr) : nlohmann::json(args_.links)));
  });

  router_.add_facility("opener|open_url", [this](const nlohmann::json& args, IpcReply reply) {
    const auto url = args.value("url", std::string());
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window_, url.c_str(), GDK_CURRENT_TIME, &error)) {
      const std::string text = error ? error->message : "could not open " + url;
      g_clear_error(&error);
      return reply(IpcResult::failure(text));
    }
    reply(IpcResult::success());
  });

  router_.add_facility("webview|set_webview_zoom", [this](const nlohmann::json& args, IpcReply reply) {
    const auto it = args.find("value");
    if (!webview_ || it == args.end() || !it->is_number() || it->get<double>() <= 0)
      return reply(IpcResult::failure("set_webview_zoom needs a positive value"));
    webkit_web_view_set_zoom_level(webview_, it->get<double>());
    reply(IpcResult::success());
  });
}

}  // namespace quillmere::gtk
