#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The answer to one page call: a JSON value, or an error text for the page's promise.
struct IpcResult {
  bool ok = true;
  nlohmann::json value;
  std::string error;

  static IpcResult success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static IpcResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Bounds on one page call's text. The client's largest calls (sync_tray with 200 groups, a
// badge picture as a list of bytes) take tens of kilobytes and a handful of levels.
inline constexpr std::size_t kMaxPageCallBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPageCallDepth = 64;

// The refusal for a call past those bounds, or nullopt. One pass over the text with a
// counter, so it is safe on any input; brackets inside strings are not nesting.
std::optional<std::string> page_call_bounds_error(std::string_view message);
// The refusal for a call longer than kMaxPageCallBytes, for callers that know it early.
std::string page_call_too_large_error();

using IpcReply = std::function<void(IpcResult)>;
using IpcHandler = std::function<void(const nlohmann::json& args, IpcReply reply)>;

// Routes page messages {"cmd": …, "args": {…}}. Host commands ("sync_tray") are always
// callable; facility operations ("plugin:http|fetch") pass the permission check first,
// including the address lists for HTTP and the opener.
class IpcRouter {
 public:
  void add_command(std::string name, IpcHandler handler);
  void add_facility(std::string operation, IpcHandler handler);

  // Every message gets exactly one reply, possibly later (asynchronous facilities). The
  // text is checked against the bounds above before it is parsed.
  void dispatch(std::string_view window_label, std::string_view message, IpcReply reply) const;

 private:
  std::map<std::string, IpcHandler, std::less<>> commands_;
  std::map<std::string, IpcHandler, std::less<>> facilities_;
};

}  // namespace quillmere
