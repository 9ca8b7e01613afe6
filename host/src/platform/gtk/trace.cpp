/*
 * Prints start-up milestones to standard error when QUILLMERE_TRACE_STARTUP is set, each timed
 * from the first mark, and can also ask the page when a chosen element has been painted.
 * trace_startup keeps the time of its first call as the origin for every later line.
 * trace_first_screen hooks the view's load events. On commit it runs a script in the new document
 * that waits for the selector and two animation frames. The page's own timings then come back as
 * one trace_startup line.
 */
#include "platform/gtk/trace.hpp"

#include <glib.h>

#include <cstdio>
#include <string>

namespace quillmere::gtk {
namespace {

// The variable is read once, on the first call, and cached for the process; setting it later
// changes nothing.
bool tracing() {
  static const bool on = g_getenv("QUILLMERE_TRACE_STARTUP") != nullptr;
  return on;
}

// Waits in the page for the selector, then for two frames: the screen has been painted.
constexpr const char* kWaitForScreen = R"js(
  return new Promise((resolve) => {
    // Resolves with the page's own milestones, in its time: navigation, paints and marks.
    const milestones = () => {
      const nav = performance.getEntriesByType("navigation")[0];
      const steps = nav ? [["response", nav.responseEnd], ["interactive", nav.domInteractive]] : [];
      for (const e of [...performance.getEntriesByType("paint"), ...performance.getEntriesByType("mark")])
        steps.push([e.name, e.startTime]);
      steps.push(["painted", performance.now()]);
      return steps.map(([name, t]) => `${name} ${t.toFixed(0)}`).join(", ");
    };
    const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(milestones())));
    if (document.querySelector(selector)) return painted();
    const watch = new MutationObserver(() => {
      if (!document.querySelector(selector)) return;
      watch.disconnect();
      performance.mark("screen in page");
      painted();
    });
    watch.observe(document, { childList: true, subtree: true });
  });
)js";

}  // namespace

void trace_startup(const char* step) {
  // The origin is fixed on the first call even when tracing is off. Example: a mark 1234567 µs
  // after the first prints "+1234.6 ms".
  static const gint64 first = g_get_monotonic_time();
  if (tracing()) std::fprintf(stderr, "quillmere: +%.1f ms %s\n", (g_get_monotonic_time() - first) / 1000.0, step);
}

void trace_first_screen(WebKitWebView* view) {
  const char* selector = g_getenv("QUILLMERE_TRACE_FIRST_SCREEN");
  // Returning before connecting means an untraced view carries no load handler at all.
  if (!tracing() || !selector) return;
  // Asked once the document is committed, in the document that will show the screen.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     // Earlier load events belong to a document that has not yet replaced the old
                     // one, so the script would watch the wrong page.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     GVariantDict args;
                     g_variant_dict_init(&args, nullptr);
                     // Read again rather than captured, because the callback is a captureless
                     // lambda turned into a plain function pointer.
                     g_variant_dict_insert(&args, "selector", "s", g_getenv("QUILLMERE_TRACE_FIRST_SCREEN"));
                     // The dictionary's keys become the function's parameter names, so `selector`
                     // in kWaitForScreen is this value; -1 means the script text ends at its NUL.
                     webkit_web_view_call_async_javascript_function(
                         v, kWaitForScreen, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer) {
                           GError* error = nullptr;
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, &error);
                           // When the call fails, for example because the page navigated away,
                           // nothing is printed and only the error is released.
                           if (value) {
                             gchar* page = jsc_value_to_string(value);
                             const std::string step = std::string("first screen painted (page ms: ") + page + ")";
                             g_free(page);
                             trace_startup(step.c_str());
                             g_object_unref(value);
                           }
                           g_clear_error(&error);
                         },
                         nullptr);
                   }),
                   nullptr);
}

}  // namespace quillmere::gtk
