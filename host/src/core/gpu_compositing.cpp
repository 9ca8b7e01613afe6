/*
 * Decides whether the web view should composite through GL, from an explicit choice, the
 * software-GL variable and the device nodes found.
 */
#include "core/gpu_compositing.hpp"

#include <algorithm>
#include <cctype>

namespace quillmere {

std::optional<bool> env_flag(std::string_view value) {
  std::string v;
  // Matching ignores case; an empty or unrecognised value gives nullopt.
  for (const char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "true" || v == "yes" || v == "y" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "n" || v == "off") return false;
  return std::nullopt;
}

namespace {

// "card0", "renderD128": a prefix and a device number.
bool device_node(std::string_view name, std::string_view prefix) {
  // Bare "card", "card0-HDMI-A-1" and "by-path" are refused; only digits may follow the prefix.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool use_gpu_compositing(const GraphicsEvidence& evidence) {
  if (evidence.choice) {
    // An explicit choice that is not a recognised flag is ignored, and the guess below decides.
    if (const auto chosen = env_flag(*evidence.choice)) return *chosen;
  }
  // A truthy LIBGL_ALWAYS_SOFTWARE rules out GL even when a device node is present.
  if (evidence.libgl_always_software && env_flag(*evidence.libgl_always_software).value_or(false)) return false;
  const bool gpu_node =
      std::any_of(evidence.dri_entries.begin(), evidence.dri_entries.end(),
                  [](const std::string& name) { return device_node(name, "renderD") || device_node(name, "card"); });
  return gpu_node || evidence.nvidia_device;
}

}  // namespace quillmere
