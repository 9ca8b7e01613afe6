#include "build_config.hpp"
#include "platform/gtk/facilities.hpp"
#include "platform/gtk/facility_args.hpp"

namespace quillmere::gtk {

void register_app_info(IpcRouter& router, const LaunchArgs& launch) {
  auto constant = [&router](const char* op, nlohmann::json value) {
    router.add_facility(op, [value](const nlohmann::json&, IpcReply reply) { reply(IpcResult::success(value)); });
  };
  constant("app|name", build_config::kProductName);
  constant("app|version", build_config::kVersion);
  constant("app|identifier", build_config::kAppId);
  constant("app|framework_version", std::to_string(webkit_get_major_version()) + "." +
                                        std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version()));
  constant("app|bundle_type", "executable");
  constant("app|supports_multiple_windows", false);

  // The links the program was started with; later ones arrive as the deep-link event.
  router.add_facility("deep-link|get_current", [&launch](const nlohmann::json&, IpcReply reply) {
    reply(IpcResult::success(launch.links.empty() ? nlohmann::json(nullptr) : nlohmann::json(launch.links)));
  });

  // Subscriptions live in the page; the host confirms them so the page knows it is heard.
  router.add_facility("event|listen", [next = 1LL](const nlohmann::json& args, IpcReply reply) mutable {
    if (text_arg(args, "event").empty()) return reply(IpcResult::failure("event|listen needs an event name"));
    reply(IpcResult::success(next++));
  });
  router.add_facility("event|unlisten", [](const nlohmann::json&, IpcReply reply) { reply(IpcResult::success()); });
}

}  // namespace quillmere::gtk
