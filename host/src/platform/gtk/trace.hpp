#pragma once

#include <glib.h>

#include <cstdio>

namespace quillmere::gtk {

// With QUILLMERE_TRACE_STARTUP set, marks a step of start-up on standard error with the
// milliseconds since the first mark, for the start-up benchmark and for finding slow steps.
inline void trace_startup(const char* step) {
  static const bool on = g_getenv("QUILLMERE_TRACE_STARTUP") != nullptr;
  static const gint64 first = g_get_monotonic_time();
  if (on) std::fprintf(stderr, "quillmere: +%.1f ms %s\n", (g_get_monotonic_time() - first) / 1000.0, step);
}

}  // namespace quillmere::gtk
