#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// What the machine says about its graphics, gathered by the platform.
struct GraphicsEvidence {
  std::vector<std::string> dri_entries;              // names in /dev/dri
  bool nvidia_device = false;                        // /dev/nvidiactl exists
  std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> choice;                 // QUILLMERE_GPU: "on" or "off"
};

// Whether the web view composites through GL. Without a GPU device, GL is a software rasteriser,
// and compositing through it costs more than painting directly: shaders compiled on the CPU, and
// every frame copied once more. QUILLMERE_GPU overrides the guess.
bool use_gpu_compositing(const GraphicsEvidence& evidence);

// Mesa's reading of a boolean environment value.
std::optional<bool> env_flag(std::string_view value);

}  // namespace quillmere
