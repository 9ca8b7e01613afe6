/*
 * Dispatches the page's host calls: a message is size- and depth-checked, parsed, and then routed
 * either to a plain command or, under the "plugin:" prefix, to a facility after a permission check
 * and an address-scope check. Each handler replies through the IpcReply it is given, and every
 * refusal is a failure reply rather than an exception.
 */
#include "core/ipc.hpp"

#include "core/permissions.hpp"
#include "core/text_file.hpp"

namespace quillmere {
namespace {

constexpr std::string_view kFacilityPrefix = "plugin:";
// Names and addresses quoted in a refusal are cut to this many bytes.
constexpr std::size_t kMaxQuoted = 200;

// The address an operation acts on, for the scope check; empty when it has none.
std::string scoped_address(const nlohmann::json& args) {
  // The first key holding a string wins; a non-string "url" is skipped and "address" is tried
  // next.
  for (const char* key : {"url", "address", "path"}) {
    if (const auto it = args.find(key); it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

}  // namespace

std::string page_call_too_large_error() {
  return "host call too large: more than " + std::to_string(kMaxPageCallBytes) + " bytes";
}

std::optional<std::string> page_call_bounds_error(std::string_view message) {
  if (message.size() > kMaxPageCallBytes) return page_call_too_large_error();
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  // This scan only counts brackets outside strings; it does not validate the JSON, which is left
  // to the parser. For {"a":"[[["} the depth reaches only 1.
  for (const char c : message) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxPageCallDepth)
        return "host call nested too deeply: more than " + std::to_string(kMaxPageCallDepth) + " levels";
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

void IpcRouter::add_command(std::string name, IpcHandler handler) {
  // Registering a name again replaces the earlier handler.
  commands_.insert_or_assign(std::move(name), std::move(handler));
}

void IpcRouter::add_facility(std::string operation, IpcHandler handler) {
  facilities_.insert_or_assign(std::move(operation), std::move(handler));
}

void IpcRouter::dispatch(std::string_view window_label, std::string_view message, IpcReply reply) const {
  // The bounds are checked before parsing, so an oversized or deeply nested message is never
  // handed to the parser.
  if (auto error = page_call_bounds_error(message)) return reply(IpcResult::failure(std::move(*error)));
  // nlohmann's reader takes a zero byte for the end of the text and would ignore the rest.
  const auto doc = message.find('\0') == std::string_view::npos
                       ? nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false)
                       : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!doc.is_object() || !doc.contains("cmd") || !doc["cmd"].is_string())
    return reply(IpcResult::failure("malformed host call: expected {\"cmd\": text, \"args\": object}"));
  const auto& cmd = doc["cmd"].get_ref<const std::string&>();
  // Missing or null args become an empty object; any other non-object is refused.
  nlohmann::json args = doc.value("args", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object())
    return reply(IpcResult::failure("arguments of " + shortened(cmd, kMaxQuoted) + " must be an object"));

  // Plain commands go through no permission or scope check.
  if (!std::string_view(cmd).starts_with(kFacilityPrefix)) {
    const auto it = commands_.find(cmd);
    if (it == commands_.end()) return reply(IpcResult::failure("unknown command " + shortened(cmd, kMaxQuoted)));
    return it->second(args, std::move(reply));
  }

  const auto operation = std::string_view(cmd).substr(kFacilityPrefix.size());
  const Grant grant = check_permission(window_label, operation);
  // Permission is checked before the facility is looked up, so a refused operation reports "not
  // allowed" even when it is unregistered.
  if (!grant.allowed) return reply(IpcResult::failure(shortened(operation, kMaxQuoted) + " not allowed"));
  if (grant.scope != Scope::none) {
    // Operations that name an address must name one; the rest act on earlier, checked ones.
    const bool names_address = operation.ends_with("|fetch") || operation.starts_with("opener|");
    const auto address = scoped_address(args);
    // With no address, only operations that do not name one pass. For example, "http|fetch"
    // without a url is refused. An http scope checks the address with http_address_allowed, and
    // any other scope uses opener_address_allowed.
    const bool in_scope = address.empty() ? !names_address
                                          : (grant.scope == Scope::http ? http_address_allowed(address)
                                                                        : opener_address_allowed(address));
    if (!in_scope)
      return reply(IpcResult::failure(std::string(operation) + " not allowed for " + shortened(address, kMaxQuoted)));
  }
  const auto it = facilities_.find(operation);
  if (it == facilities_.end()) return reply(IpcResult::failure(shortened(operation, kMaxQuoted) + " is not available"));
  it->second(args, std::move(reply));
}

}  // namespace quillmere
