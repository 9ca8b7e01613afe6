// Page messages through the host-command router and argument checks: no crash, no
// sanitizer finding, every error a valid UTF-8 text, and a rejected call changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../tests/fake_platform.hpp"
#include "core/commands.hpp"
#include "core/flags.hpp"
#include "core/text_file.hpp"

using namespace quillmere;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Direct checks: a successful sync_tray keeps every group given, in order.
void check_directly(const nlohmann::json& args) {
  if (!args.is_object()) return;
  const auto sync = check_sync_tray(args);
  if (const auto* ok = std::get_if<SyncTrayArgs>(&sync)) {
    require(ok->groups.size() == args["groups"].size());
    require(tray_menu(ok->groups, ok->paused).size() >= 5);
  } else {
    require(is_valid_utf8(std::get<std::string>(sync)));
  }
  for (const auto& result : {check_set_sends_pending(args).index(), check_set_appearance(args).index(),
                             check_set_taskbar_badge(args).index()})
    require(result <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  static FakePlatform platform;
  static IpcRouter router = [] {
    IpcRouter r;
    register_host_commands(r, platform, std::nullopt);
    return r;
  }();
  platform.calls.clear();
  platform.tray = true;
  QUITTING = false;
  SENDS_PENDING = false;

  const auto doc = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (doc.is_object() && doc.contains("args")) check_directly(doc["args"]);

  int replies = 0;
  router.dispatch("main", message, [&](IpcResult r) {
    ++replies;
    if (!r.ok) {
      require(is_valid_utf8(r.error));
      require(platform.calls.empty());  // nothing of a refused command was carried out
    }
  });
  require(replies == 1);
  return 0;
}
