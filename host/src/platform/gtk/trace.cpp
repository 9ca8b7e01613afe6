#include "platform/gtk/trace.hpp"

#include <glib.h>

#include <cstdio>

namespace quillmere::gtk {
namespace {

bool tracing() {
  static const bool on = g_getenv("QUILLMERE_TRACE_STARTUP") != nullptr;
  return on;
}

// Waits in the page for the selector, then for two frames: the screen has been painted.
constexpr const char* kWaitForScreen = R"js(
  return new Promise((resolve) => {
    const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
    if (document.querySelector(selector)) return painted();
    const watch = new MutationObserver(() => {
      if (!document.querySelector(selector)) return;
      watch.disconnect();
      painted();
    });
    watch.observe(document, { childList: true, subtree: true });
  });
)js";

}  // namespace

void trace_startup(const char* step) {
  static const gint64 first = g_get_monotonic_time();
  if (tracing()) std::fprintf(stderr, "quillmere: +%.1f ms %s\n", (g_get_monotonic_time() - first) / 1000.0, step);
}

void trace_first_screen(WebKitWebView* view) {
  const char* selector = g_getenv("QUILLMERE_TRACE_FIRST_SCREEN");
  if (!tracing() || !selector) return;
  // Asked once the document is committed, in the document that will show the screen.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     GVariantDict args;
                     g_variant_dict_init(&args, nullptr);
                     g_variant_dict_insert(&args, "selector", "s", g_getenv("QUILLMERE_TRACE_FIRST_SCREEN"));
                     webkit_web_view_call_async_javascript_function(
                         v, kWaitForScreen, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer) {
                           GError* error = nullptr;
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, &error);
                           if (value) {
                             trace_startup("first screen painted");
                             g_object_unref(value);
                           }
                           g_clear_error(&error);
                         },
                         nullptr);
                   }),
                   nullptr);
}

}  // namespace quillmere::gtk
