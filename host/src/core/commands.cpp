/*
 * Turns the JSON arguments of the host's own commands into typed argument structs and registers
 * the handlers that act on them. Each check_* function either returns the filled struct or an
 * error text built by bad() and expected(), with the offending value rendered short by shown().
 * register_host_commands wraps each check with its action, so that a bad argument is answered
 * before anything changes. The actions talk to the Platform, set the process-wide flags, or write
 * the appearance file.
 */
#include "core/commands.hpp"

#include <limits>

#include "core/appearance.hpp"
#include "core/config_dir.hpp"
#include "core/flags.hpp"
#include "core/png_header.hpp"
#include "core/text_file.hpp"
#include "core/window_lifecycle.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

// A short, valid-UTF-8 rendering of a bad value for the error text. Written piece by piece
// with a stack of open containers and stopped once long enough: dumping a large or deep
// value whole would cost its full size and recurse over it.
std::string shown(const json& value) {
  constexpr std::size_t kMax = 40;
  std::string text;
  // Only the start of a text is needed; dumped for its quotes and escapes.
  auto quoted = [&text](const std::string& s) {
    text += json(s.substr(0, kMax + 4)).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // One container being written out, together with the iterator to the next child still to be
  // written; open.back() is always the innermost container.
  struct Open {
    const json* container;
    json::const_iterator next;
  };
  std::vector<Open> open;
  auto add = [&](const json& v) {
    if (v.is_structured()) {
      text += v.is_object() ? '{' : '[';
      // The container is opened here, but its children are written by the loop in main, one per
      // pass, so a deep value never recurses.
      open.push_back({&v, v.cbegin()});
    } else if (v.is_string()) {
      quoted(v.get_ref<const std::string&>());
    } else {
      text += v.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  };
  add(value);
  // Writing stops once the text passes kMax, and shortened() trims the excess. For [1,[2,3]] the
  // text grows through "[", "[1", "[1,[", "[1,[2", "[1,[2,3", "[1,[2,3]" and "[1,[2,3]]".
  while (!open.empty() && text.size() <= kMax) {
    const json& container = *open.back().container;
    auto& next = open.back().next;
    if (next == container.cend()) {
      text += container.is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    // The comma is written before every child except the first, so an empty container gives "[]"
    // or "{}".
    if (next != container.cbegin()) text += ',';
    const auto it = next++;
    if (container.is_object()) {
      quoted(it.key());
      text += ':';
    }
    add(*it);  // may grow `open`; nothing above is used after it
  }
  return shortened(text, kMax);
}

// For example: invalid argument `count` of sync_tray: expected a whole number from 0 to
// 4294967295, got -1.
std::string bad(const char* command, const char* argument, const std::string& what) {
  return std::string("invalid argument `") + argument + "` of " + command + ": " + what;
}

// A null pointer means the key was absent, which reads differently from a present value of the
// wrong kind.
std::string expected(const char* what, const json* value) {
  return std::string("expected ") + what + (value ? ", got " + shown(*value) : ", but it is missing");
}

// JSON integers only: fractions and exponents are refused even when whole.
template <class Int>
std::optional<Int> as_integer(const json& v) {
  // This branch comes first because nlohmann's is_number_integer() also holds for unsigned values;
  // the signed branch below therefore only sees negative or signed-stored numbers.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      // Negative values are refused for unsigned targets, so -1 never wraps to 255 for
      // std::uint8_t.
      if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<Int>::max()) return std::nullopt;
    } else {
      // Each bound is checked before the narrowing cast, so 300 for std::uint8_t or 2^63 for
      // std::int64_t comes back as nullopt rather than a wrapped value.
      if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) return std::nullopt;
    }
    return static_cast<Int>(i);
  }
  return std::nullopt;
}

const json* find(const json& args, const char* key) {
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

constexpr const char* kU32 = "a whole number from 0 to 4294967295";
constexpr const char* kI64 = "a whole number from -9223372036854775808 to 9223372036854775807";

// One UnreadGroup: {"id", "name", "unread"} or [id, name, unread].
std::optional<std::string> read_group(const json& entry, UnreadGroup& out) {
  const json *id = nullptr, *name = nullptr, *unread = nullptr;
  if (entry.is_object()) {
    id = find(entry, "id");
    name = find(entry, "name");
    unread = find(entry, "unread");
  } else if (entry.is_array() && entry.size() == 3) {
    id = &entry[0];
    name = &entry[1];
    unread = &entry[2];
  } else {
    return "expected {id, name, unread} or [id, name, unread], got " + shown(entry);
  }
  // The fields are checked in the order id, name, unread, and the first failure is returned,
  // prefixed with its field name.
  const auto id_value = id ? as_integer<std::int64_t>(*id) : std::nullopt;
  if (!id_value) return "`id` " + expected(kI64, id);
  if (!name || !name->is_string()) return "`name` " + expected("a text", name);
  const auto unread_value = unread ? as_integer<std::uint32_t>(*unread) : std::nullopt;
  if (!unread_value) return "`unread` " + expected(kU32, unread);
  // out is only written when all three fields are valid.
  out = {*id_value, name->get<std::string>(), *unread_value};
  return std::nullopt;
}

template <class T>
const T* value_of(const Checked<T>& checked) {
  // This is null when the variant holds the error text, so callers test for the error first.
  return std::get_if<T>(&checked);
}

}  // namespace

Checked<SyncTrayArgs> check_sync_tray(const json& args) {
  constexpr const char* cmd = "sync_tray";
  SyncTrayArgs out;
  const json* count = find(args, "count");
  // count is required; it may be absent, of the wrong type, or out of range, and each case becomes
  // the same kind of error.
  const auto count_value = count ? as_integer<std::uint32_t>(*count) : std::nullopt;
  if (!count_value) return bad(cmd, "count", expected(kU32, count));
  out.count = *count_value;

  const json* groups = find(args, "groups");
  if (!groups || !groups->is_array()) return bad(cmd, "groups", expected("a list of unread groups", groups));
  out.groups.reserve(groups->size());
  // The entries are checked in order and the first bad one fails the whole call, with its index in
  // the text, e.g. "entry 2: `name` expected a text, got 5".
  for (std::size_t i = 0; i < groups->size(); ++i) {
    UnreadGroup g;
    if (auto error = read_group((*groups)[i], g))
      return bad(cmd, "groups", "entry " + std::to_string(i) + ": " + *error);
    out.groups.push_back(std::move(g));
  }

  const json* paused = find(args, "paused");
  // An absent or null paused keeps the default of false; any other non-boolean value is an error.
  if (paused && !paused->is_null()) {
    if (!paused->is_boolean()) return bad(cmd, "paused", expected("true, false or null", paused));
    out.paused = paused->get<bool>();
  }
  return out;
}

Checked<SetSendsPendingArgs> check_set_sends_pending(const json& args) {
  const json* pending = find(args, "pending");
  if (!pending || !pending->is_boolean())
    return bad("set_sends_pending", "pending", expected("true or false", pending));
  return SetSendsPendingArgs{pending->get<bool>()};
}

Checked<SetAppearanceArgs> check_set_appearance(const json& args) {
  const json* mode = find(args, "mode");
  if (!mode || !mode->is_string()) return bad("set_appearance", "mode", expected("a text", mode));
  return SetAppearanceArgs{mode->get<std::string>()};
}

Checked<SetTaskbarBadgeArgs> check_set_taskbar_badge(const json& args) {
  const json* png = find(args, "png");
  SetTaskbarBadgeArgs out;
  // An absent or null png yields args with png left empty, which is not an error.
  if (!png || png->is_null()) return out;
  if (!png->is_array()) return bad("set_taskbar_badge", "png", expected("a list of bytes or null", png));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(png->size());
  for (std::size_t i = 0; i < png->size(); ++i) {
    // Each entry must be a JSON integer from 0 to 255; 255.0 and "7" are refused.
    const auto b = as_integer<std::uint8_t>((*png)[i]);
    if (!b)
      return bad("set_taskbar_badge", "png",
                 "entry " + std::to_string(i) + ": " + expected("a byte from 0 to 255", &(*png)[i]));
    bytes.push_back(*b);
  }
  // Kept for a backend to decode: its declared size is checked now, before any does.
  const auto size = read_png_size({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, kMaxBadgePixels);
  // The header check runs on the whole array, and on failure out.png stays unset because the error
  // is returned instead.
  if (const auto* error = std::get_if<std::string>(&size)) return bad("set_taskbar_badge", "png", *error);
  out.png = std::move(bytes);
  return out;
}

void register_host_commands(IpcRouter& router, Platform& platform, std::optional<std::filesystem::path> config) {
  // Runs `act` with the checked arguments, or answers the argument error and does nothing.
  auto command = [&router](const char* name, auto check, auto act) {
    // Each registered handler holds its own copies of check and act; router is only used here at
    // registration, while the actions hold platform by reference, so it must outlive the router's
    // handlers.
    router.add_command(name, [check, act](const json& args, IpcReply reply) {
      const auto checked = check(args);
      if (const auto* error = std::get_if<std::string>(&checked)) return reply(IpcResult::failure(*error));
      // This cannot be null, since the error case returned above.
      act(*value_of(checked));
      // Success is sent once act returns; the actions report no failure of their own, so a failed
      // file write still answers success.
      reply(IpcResult::success());
    });
  };

  command("sync_tray", check_sync_tray, [&platform](const SyncTrayArgs& a) {
    // The tray parts are updated only when a tray exists; the launcher badge is updated
    // independently of them.
    if (platform.has_tray()) {
      const auto status = tray_status(a.count, a.paused);
      platform.set_tray_tooltip(status.tooltip);
      platform.set_tray_title(status.title);
      platform.set_tray_menu(tray_menu(a.groups, a.paused));
    }
    if (platform.has_main_window())
      platform.set_launcher_badge(a.count > 0 ? std::optional<std::uint32_t>(a.count) : std::nullopt);
  });

  command("set_sends_pending", check_set_sends_pending,
          [](const SetSendsPendingArgs& a) { SENDS_PENDING = a.pending; });

  command("set_appearance", check_set_appearance, [&platform, config](const SetAppearanceArgs& a) {
    const auto mode = normalize_appearance(a.mode);
    if (platform.has_main_window()) apply_appearance(platform, mode);
    // The file is written only when a config folder was given and ensure_dir confirms it exists;
    // mode is the normalized value, not the raw argument.
    if (config && ensure_dir(*config)) write_appearance_file(*config / kAppearanceFile, mode);
  });

  // Taskbar overlay pictures are a Windows matter; the launcher badge already shows the count.
  command("set_taskbar_badge", check_set_taskbar_badge, [](const SetTaskbarBadgeArgs&) {});

  router.add_command("quit_app", [&platform](const json&, IpcReply reply) {
    // QUITTING is set before exit_process is called.
    QUITTING = true;
    platform.exit_process(0);
    reply(IpcResult::success());
  });
}

}  // namespace quillmere
