#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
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

using IpcReply = std::function<void(IpcResult)>;
using IpcHandler = std::function<void(const nlohmann::json& args, IpcReply reply)>;

// Routes page messages {"cmd": …, "args": {…}}. Host commands ("sync_tray") are always
// callable; facility operations ("plugin:http|fetch") pass the permission check first,
// including the address lists for HTTP and the opener.
class IpcRouter {
 public:
  void add_command(std::string name, IpcHandler handler);
  void add_facility(std::string operation, IpcHandler handler);

  // Every message gets exactly one reply, possibly later (asynchronous facilities).
  void dispatch(std::string_view window_label, std::string_view message, IpcReply reply) const;

 private:
  std::map<std::string, IpcHandler, std::less<>> commands_;
  std::map<std::string, IpcHandler, std::less<>> facilities_;
};

}  // namespace quillmere
