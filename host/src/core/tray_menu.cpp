/*
 * Builds the tray menu and tooltip from unread groups and the pause state, and parses menu ids
 * back into numbers. The ids tray_menu writes ("chat:<id>", "pause:0", "pause:1", "pause:8") are
 * read by parse_chat_id and parse_pause_id, which accept only an optional sign and in-range
 * decimal digits.
 */
#include "core/tray_menu.hpp"

#include <limits>

namespace quillmere {
namespace {

MenuItem item(std::string id, std::string text) { return {MenuItem::Kind::item, std::move(id), std::move(text)}; }
MenuItem separator() { return {MenuItem::Kind::separator, {}, {}}; }

// Digits only, at least one, no larger than `limit`.
std::optional<std::uint64_t> parse_digits(std::string_view digits, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Checks that value * 10 + d stays within limit before computing it, so no step overflows;
    // e.g. limit 255 with "256": 25 > (255 - 6) / 10 = 24 rejects.
    if (value > (limit - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

TrayMenu tray_menu(std::span<const UnreadGroup> groups, bool paused) {
  TrayMenu menu;
  menu.push_back(item("open", "Open Quillmere"));
  if (!groups.empty()) {
    menu.push_back(separator());
    // At most kMaxTrayGroups groups, in the order given, each labelled with its count, e.g. "Team
    // (3)".
    for (const auto& g : groups.first(std::min(groups.size(), kMaxTrayGroups)))
      menu.push_back(item("chat:" + std::to_string(g.id), g.name + " (" + std::to_string(g.unread) + ")"));
  }
  menu.push_back(separator());
  if (paused) {
    menu.push_back(item("pause:0", "Resume alerts"));
  } else {
    menu.push_back(item("pause:1", "Pause alerts for 1 hour"));
    menu.push_back(item("pause:8", "Pause alerts for 8 hours"));
  }
  menu.push_back(separator());
  menu.push_back(item("quit", "Quit Quillmere"));
  return menu;
}

TrayStatus tray_status(std::uint32_t count, bool paused) {
  const std::string base(kTrayTooltipAtStart);
  // With nothing unread there is no title; count 4 while paused gives "Quillmere — 4 unread,
  // alerts paused" and title "4".
  if (count == 0) return {paused ? base + " \u2014 alerts paused" : base, std::nullopt};
  const auto n = std::to_string(count);
  return {base + " \u2014 " + n + " unread" + (paused ? ", alerts paused" : ""), n};
}

std::optional<std::int64_t> parse_chat_id(std::string_view id) {
  constexpr std::string_view prefix = "chat:";
  if (!id.starts_with(prefix)) return std::nullopt;
  auto rest = id.substr(prefix.size());
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A negative id may reach 2^63 in magnitude, one more than the largest positive one.
  const auto magnitude = parse_digits(rest, negative ? max + 1 : max);
  if (!magnitude) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // -(2^63) has no positive counterpart: negate in unsigned arithmetic.
  return static_cast<std::int64_t>(~*magnitude + 1);
}

std::optional<std::uint32_t> parse_pause_id(std::string_view id) {
  constexpr std::string_view prefix = "pause:";
  if (!id.starts_with(prefix)) return std::nullopt;
  auto rest = id.substr(prefix.size());
  // Only "+" is skipped; a "-" reaches parse_digits and is refused.
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  const auto value = parse_digits(rest, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace quillmere
