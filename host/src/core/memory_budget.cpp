#include "core/memory_budget.hpp"

#include <charconv>

#include "core/gpu_compositing.hpp"

namespace quillmere {

std::optional<WebMemoryBudget> web_memory_budget(std::optional<std::string_view> choice) {
  unsigned limit = kWebMemoryLimitMiB;
  if (choice) {
    if (env_flag(*choice) == false) return std::nullopt;
    unsigned chosen = 0;
    const auto* end = choice->data() + choice->size();
    const auto [at, error] = std::from_chars(choice->data(), end, chosen);
    if (error == std::errc{} && at == end && chosen >= 128 && chosen <= 65536) limit = chosen;
  }
  // A third of the limit drops caches; half of it collects. Polled every 2 s: reading the
  // process's memory map costs little, and the release comes soon after the drawing stops.
  return WebMemoryBudget{limit, 0.33, 0.5, 2.0};
}

}  // namespace quillmere
