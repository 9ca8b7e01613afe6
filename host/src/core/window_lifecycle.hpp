#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/platform.hpp"

namespace quillmere {

// Shows, un-minimizes and focuses the window `main`; each step is tried regardless.
void show_main(Platform& platform);

// Sets the window theme and the window and web-view backgrounds for `mode`.
void apply_appearance(Platform& platform, std::string_view mode);

enum class CloseAction { close, hide, keep };

// A close request of `main`: hide to the tray when one is ready and no quit is under way,
// showing the one-time hint. Without a tray, closing the window ends the program, so the
// quit guard decides first and may keep the window open. `config` is the configuration
// folder, if known.
CloseAction on_main_close_requested(Platform& platform, const std::optional<std::filesystem::path>& config);

}  // namespace quillmere
