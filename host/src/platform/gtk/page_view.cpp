/*
 * Wraps a WebKit view's zoom and find controller behind IPC facilities. A find request stores its
 * reply in pending_find_, and answer() completes that reply with the match count when the
 * controller emits found-text or failed-to-find-text. Only one find reply is held at a time.
 */
#include <utility>

#include "platform/gtk/facilities.hpp"
#include "platform/gtk/facility_args.hpp"

namespace quillmere::gtk {

// Both signals carry `this` as user data, so their handlers route straight to answer() on this
// object.
PageView::PageView(WebKitWebView* view) : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  found_ =
      SignalConnection(finder_, g_signal_connect(finder_, "found-text",
                                                 G_CALLBACK(+[](WebKitFindController*, guint matches, gpointer self) {
                                                   static_cast<PageView*>(self)->answer(matches);
                                                 }),
                                                 this));
  not_found_ = SignalConnection(
      finder_, g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer self) {
                                  static_cast<PageView*>(self)->answer(0);
                                }),
                                this));
}

void PageView::answer(guint matches) {
  // std::exchange clears pending_find_ before the reply runs. Each reply therefore fires once, and
  // a later signal with nothing pending does nothing.
  if (auto reply = std::exchange(pending_find_, nullptr)) reply(IpcResult::success({{"matches", matches}}));
}

void PageView::register_with(IpcRouter& router) {
  router.add_facility("webview|set_webview_zoom", [this](const nlohmann::json& args, IpcReply reply) {
    const auto it = args.find("value");
    // Only values in (0, 5] are accepted. For example, 0 and 5.5 are refused and 5 is applied.
    if (it == args.end() || !it->is_number() || it->get<double>() <= 0 || it->get<double>() > 5)
      return reply(IpcResult::failure("set_webview_zoom needs a value between 0 and 5"));
    webkit_web_view_set_zoom_level(view_, it->get<double>());
    reply(IpcResult::success());
  });

  // Find in page: one search at a time; a newer one answers the older with no matches.
  router.add_facility("webview|find", [this](const nlohmann::json& args, IpcReply reply) {
    const auto text = text_arg(args, "text");
    if (text.empty()) return reply(IpcResult::failure("webview|find needs a text"));
    // Any older search still waiting is answered with 0 matches before the new reply replaces it.
    answer(0);
    pending_find_ = std::move(reply);
    guint32 options = WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (!args.value("caseSensitive", false)) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    if (!args.value("forward", true)) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    const char* current = webkit_find_controller_get_search_text(finder_);
    // The same text with the same options steps to the next or previous match instead of
    // restarting. Flipping direction or case changes the options, which starts a fresh search.
    if (current && text == current && webkit_find_controller_get_options(finder_) == options) {
      if (options & WEBKIT_FIND_OPTIONS_BACKWARDS) {
        webkit_find_controller_search_previous(finder_);
      } else {
        webkit_find_controller_search_next(finder_);
      }
    } else {
      // G_MAXUINT as the match limit leaves the reported count uncapped.
      webkit_find_controller_search(finder_, text.c_str(), options, G_MAXUINT);
    }
  });
  router.add_facility("webview|find_finish", [this](const nlohmann::json&, IpcReply reply) {
    // A search still waiting is answered before the controller is told to finish, so no reply is
    // left hanging.
    answer(0);
    webkit_find_controller_search_finish(finder_);
    reply(IpcResult::success());
  });
}

}  // namespace quillmere::gtk
