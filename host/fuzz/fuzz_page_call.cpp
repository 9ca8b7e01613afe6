// The whole page-call path as the web view hands it over: text in, exactly one answer out,
// through the real router with the host commands and a stub for every facility operation
// the backend registers. Calls past the size or depth bound are refused before anything
// runs, whatever their shape; refusals are short valid UTF-8 and change nothing; every
// answer can be turned back into JSON for the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/fake_platform.hpp"
#include "core/commands.hpp"
#include "core/flags.hpp"
#include "core/text_file.hpp"

using namespace quillmere;
using nlohmann::json;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// What the facilities of the GTK backend register, by name.
constexpr const char* kFacilities[] = {
    "app|name",
    "app|version",
    "app|identifier",
    "app|framework_version",
    "app|bundle_type",
    "app|supports_multiple_windows",
    "deep-link|get_current",
    "opener|open_url",
    "notification|notify",
    "webview|set_webview_zoom",
    "webview|find",
    "webview|find_finish",
    "autostart|is_enabled",
    "autostart|enable",
    "autostart|disable",
    "event|listen",
    "event|unlisten",
    "http|fetch_cancel",
    "dialog|save",
    "secret-store|get",
    "secret-store|set",
    "secret-store|delete",
};

int stub_runs = 0;
std::vector<IpcReply> later;  // answers a stub gives after dispatch returns, as dialogs do

// The nesting depth of valid JSON, read by nlohmann's SAX parser (no tree is built).
struct Depth : nlohmann::json_sax<json> {
  std::size_t depth = 0, deepest = 0;
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

IpcRouter& router(FakePlatform& platform) {
  static IpcRouter r = [&platform] {
    IpcRouter made;
    register_host_commands(made, platform, std::nullopt);
    for (const char* op : kFacilities) {
      made.add_facility(op, [op](const json& args, IpcReply reply) {
        ++stub_runs;
        // Echoed back, so the answer path carries whatever the page sent.
        if (std::string_view(op) == "dialog|save")
          return later.push_back([reply, args](IpcResult) { reply(IpcResult::success(args)); });
        reply(IpcResult::success(args));
      });
    }
    return made;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  static FakePlatform platform;
  const IpcRouter& r = router(platform);
  platform.calls.clear();
  platform.tray = true;
  QUITTING = false;
  SENDS_PENDING = false;
  stub_runs = 0;
  later.clear();

  int replies = 0;
  std::optional<IpcResult> answer;
  r.dispatch("main", message, [&](IpcResult result) {
    ++replies;
    answer = std::move(result);
  });
  for (auto& reply : later) reply(IpcResult::success());
  require(replies == 1);

  Depth depth;
  // nlohmann's reader stops at a zero byte; the router refuses one anywhere.
  const bool valid =
      size <= kMaxPageCallBytes && message.find('\0') == std::string_view::npos && json::sax_parse(message, &depth);
  const bool past_bounds = size > kMaxPageCallBytes || (valid && depth.deepest > kMaxPageCallDepth);
  if (!answer->ok) {
    const auto& error = answer->error;
    require(is_valid_utf8(error));
    require(error.size() <= 600);
    const bool bounds_error =
        error == page_call_too_large_error() ||
        error == "host call nested too deeply: more than " + std::to_string(kMaxPageCallDepth) + " levels";
    if (bounds_error) require(stub_runs == 0 && platform.calls.empty());  // refused before anything ran
    if (past_bounds) require(bounds_error);
    if (valid && !past_bounds) require(!bounds_error);  // nothing within bounds is refused for them
    if (!valid && !bounds_error) require(error.starts_with("malformed host call"));
  } else {
    require(valid && !past_bounds);
    const auto text = answer->value.dump();  // as the web view hands it back
    require(json::accept(text));
  }
  return 0;
}
