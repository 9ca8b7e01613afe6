#pragma once

#include <webkit2/webkit2.h>

namespace quillmere::gtk {

// With QUILLMERE_TRACE_STARTUP set, marks a step of start-up on standard error with the
// milliseconds since the first mark, for the start-up benchmark and for finding slow steps.
void trace_startup(const char* step);

// With QUILLMERE_TRACE_STARTUP and QUILLMERE_TRACE_FIRST_SCREEN (a CSS selector) set, marks
// "first screen painted" once an element matching the selector is in the page and two
// frames have passed. Nothing without them.
void trace_first_screen(WebKitWebView* view);

}  // namespace quillmere::gtk
