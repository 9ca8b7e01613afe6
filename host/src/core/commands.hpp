#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ipc.hpp"
#include "core/platform.hpp"
#include "core/tray_menu.hpp"

namespace quillmere {

// The checked arguments of each host command, or an error text that names the argument
// and the command. Unknown keys are ignored.
template <class T>
using Checked = std::variant<T, std::string>;

struct SyncTrayArgs {
  std::uint32_t count = 0;
  std::vector<UnreadGroup> groups;
  bool paused = false;
};
struct SetSendsPendingArgs {
  bool pending = false;
};
struct SetAppearanceArgs {
  std::string mode;
};
struct SetTaskbarBadgeArgs {
  std::optional<std::vector<std::uint8_t>> png;
};

Checked<SyncTrayArgs> check_sync_tray(const nlohmann::json& args);
Checked<SetSendsPendingArgs> check_set_sends_pending(const nlohmann::json& args);
Checked<SetAppearanceArgs> check_set_appearance(const nlohmann::json& args);
Checked<SetTaskbarBadgeArgs> check_set_taskbar_badge(const nlohmann::json& args);

// sync_tray, set_sends_pending, set_appearance, set_taskbar_badge and quit_app. Each
// answers null, or fails with the argument error and leaves everything as it was.
void register_host_commands(IpcRouter& router, Platform& platform, std::optional<std::filesystem::path> config);

}  // namespace quillmere
