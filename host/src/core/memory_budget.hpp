#pragma once

#include <optional>
#include <string_view>

namespace quillmere {

// How much memory the web process may hold before WebKit starts giving it back. A long
// conversation drawn a window at a time leaves its removed rows behind until a full collection,
// which WebKit's collector alone does not run for hundreds of megabytes.
struct WebMemoryBudget {
  unsigned limit_mib = 0;
  double conservative = 0;  // fraction of the limit: caches are dropped
  double strict = 0;        // fraction of the limit: garbage is collected and freed memory returned
  double poll_seconds = 0;
};

inline constexpr unsigned kWebMemoryLimitMiB = 640;

// The budget to give the web process; none leaves WebKit's own (limits near the machine's memory).
// `choice` is QUILLMERE_WEB_MEMORY_MIB: "off" for WebKit's, or a limit in MiB from 128 to 65536;
// anything else keeps the default.
std::optional<WebMemoryBudget> web_memory_budget(std::optional<std::string_view> choice);

}  // namespace quillmere
