// Tray menu ids: the parsers agree with std::from_chars on every input, and the menu
// handler acts only on ids that parse.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../tests/fake_platform.hpp"
#include "core/flags.hpp"
#include "core/tray.hpp"

using namespace quillmere;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

template <class Int>
std::optional<Int> reference(std::string_view id, std::string_view prefix, bool minus_allowed) {
  if (!id.starts_with(prefix)) return std::nullopt;
  auto rest = id.substr(prefix.size());
  if (!rest.empty() && rest[0] == '+') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '-') return std::nullopt;  // "+-1"
  } else if (!minus_allowed && !rest.empty() && rest[0] == '-') {
    return std::nullopt;
  }
  Int value{};
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size() || rest.empty()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view id(reinterpret_cast<const char*>(data), size);
  require(parse_chat_id(id) == reference<std::int64_t>(id, "chat:", true));
  require(parse_pause_id(id) == reference<std::uint32_t>(id, "pause:", false));

  static FakePlatform platform;
  platform.calls.clear();
  QUITTING = false;
  SENDS_PENDING = true;  // a quit is held back rather than ending the run
  QUIT_ASKED_AT = 0;
  on_tray_menu_event(platform, id);
  const bool known = id == "open" || id == "quit" || parse_chat_id(id) || parse_pause_id(id);
  require(known || platform.calls.empty());
  return 0;
}
