#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/launch_args.hpp"
#include "core/platform.hpp"

namespace quillmere {

// Runs once after the window exists and before the event loop: title-bar style, the
// stored appearance, the tray, and whether the window is shown. An error stops the start.
std::optional<std::string> setup(Platform& platform, const LaunchArgs& args,
                                 const std::optional<std::filesystem::path>& config);

}  // namespace quillmere
