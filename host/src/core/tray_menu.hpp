#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One chat group with unread messages, as the page reports it for the tray.
struct UnreadGroup {
  std::int64_t id = 0;
  std::string name;
  std::uint32_t unread = 0;
  friend bool operator==(const UnreadGroup&, const UnreadGroup&) = default;
};

// A plain menu, rendered by the platform. Separators carry no id or text.
struct MenuItem {
  enum class Kind { item, separator };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
using TrayMenu = std::vector<MenuItem>;

inline constexpr std::size_t kMaxTrayGroups = 8;

// "Open Quillmere", the first eight unread groups, the pause items, "Quit Quillmere".
TrayMenu tray_menu(std::span<const UnreadGroup> groups, bool paused);

// The icon's tooltip and the text beside it (none when nothing is unread).
struct TrayStatus {
  std::string tooltip;
  std::optional<std::string> title;
  friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};
TrayStatus tray_status(std::uint32_t count, bool paused);

inline constexpr std::string_view kTrayTooltipAtStart = "Quillmere";

// Menu ids: "chat:" and a signed 64-bit decimal ("+" or "-" allowed), "pause:" and an
// unsigned 32-bit decimal ("+" allowed). Anything else, including spaces, is no id.
std::optional<std::int64_t> parse_chat_id(std::string_view id);
std::optional<std::uint32_t> parse_pause_id(std::string_view id);

}  // namespace quillmere
