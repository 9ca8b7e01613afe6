/*
 * Decides what the page in the window main may reach: a fixed table of facility operations, plus
 * address checks for HTTP requests, for links handed to the opener and for microphone capture.
 * check_permission finds an operation in the table and answers which Scope applies. The caller
 * then checks the address with http_address_allowed or opener_address_allowed. The HTTP list and
 * the app origin are built once, from the build configuration, on first use and kept while the
 * program runs.
 */
#include "core/permissions.hpp"

#include <algorithm>
#include <vector>

#include "build_config.hpp"
#include "core/url.hpp"

namespace quillmere {
namespace {

// One table row: a facility name, the address list its operations answer to, and the operation
// names it allows.
struct FacilityOps {
  std::string_view facility;
  Scope scope;
  std::vector<std::string_view> ops;
};

// Everything not listed here is refused: no reading files, no open dialog, no message
// dialogs, no reading the clipboard, no showing, moving, closing or creating windows.
const std::vector<FacilityOps>& grant() {
  // A function-local static is built on the first call and, by the language's rules, only once
  // even when several threads make that call together.
  static const std::vector<FacilityOps> kGrant{
      FacilityOps{"app",
                  Scope::none,
                  {"bundle_type", "identifier", "name", "version", "framework_version", "supports_multiple_windows",
                   "register_listener", "remove_listener"}},
      FacilityOps{"autostart", Scope::none, {"enable", "disable", "is_enabled"}},
      FacilityOps{"clipboard", Scope::none, {"write_image"}},
      FacilityOps{"deep-link", Scope::none, {"get_current"}},
      FacilityOps{"dialog", Scope::none, {"save"}},
      FacilityOps{"event", Scope::none, {"emit", "emit_to", "listen", "unlisten"}},
      // download: the host fetches an allowed address straight into a path picked in the save dialog.
      FacilityOps{"fs", Scope::none, {"open", "write", "write_file", "download"}},
      FacilityOps{"http", Scope::http, {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}},
      FacilityOps{"image", Scope::none, {"new", "from_bytes", "from_path", "rgba", "size"}},
      FacilityOps{"menu",
                  Scope::none,
                  {"new",
                   "append",
                   "prepend",
                   "insert",
                   "remove",
                   "remove_at",
                   "items",
                   "get",
                   "popup",
                   "create_default",
                   "set_as_app_menu",
                   "set_as_window_menu",
                   "set_as_help_menu",
                   "set_as_windows_menu",
                   "text",
                   "set_text",
                   "is_enabled",
                   "set_enabled",
                   "set_accelerator",
                   "is_checked",
                   "set_checked",
                   "set_icon"}},
      FacilityOps{"notification",
                  Scope::none,
                  {"show", "notify", "batch", "cancel", "get_pending", "get_active", "remove_active", "create_channel",
                   "delete_channel", "list_channels", "register_action_types", "register_listener", "remove_listener",
                   "permission_state", "is_permission_granted", "request_permission", "check_permissions",
                   "request_permissions"}},
      FacilityOps{"opener", Scope::opener, {"open_url", "reveal_item_in_dir"}},
      FacilityOps{
          "path",
          Scope::none,
          {"resolve", "resolve_directory", "join", "normalize", "dirname", "basename", "extname", "is_absolute"}},
      FacilityOps{"process", Scope::none, {"exit", "restart"}},
      FacilityOps{"resources", Scope::none, {"close"}},
      // The sign-in token lives in the system's secret store rather than in page storage.
      FacilityOps{"secret-store", Scope::none, {"get", "set", "delete"}},
      // The desktop's microphone privacy settings, for a member who refused the microphone.
      FacilityOps{"system-settings", Scope::none, {"open_microphone"}},
      FacilityOps{"tray",
                  Scope::none,
                  {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_tooltip",
                   "set_title", "set_visible", "set_show_menu_on_left_click", "set_temp_dir_path"}},
      FacilityOps{"updater", Scope::none, {"check", "download", "install", "download_and_install"}},
      FacilityOps{"webview",
                  Scope::none,
                  {"get_all_webviews", "webview_position", "webview_size", "set_webview_zoom", "toggle_devtools",
                   // find in page, for the page's find bar
                   "find", "find_finish"}},
      FacilityOps{"window-state", Scope::none, {"filename", "restore_state", "save_window_state"}},
      FacilityOps{"window",
                  Scope::none,
                  {"title",
                   "theme",
                   "inner_position",
                   "outer_position",
                   "inner_size",
                   "outer_size",
                   "scale_factor",
                   "current_monitor",
                   "primary_monitor",
                   "available_monitors",
                   "monitor_from_point",
                   "cursor_position",
                   "is_focused",
                   "is_visible",
                   "is_maximized",
                   "is_minimized",
                   "is_fullscreen",
                   "is_decorated",
                   "is_resizable",
                   "is_closable",
                   "is_maximizable",
                   "is_minimizable",
                   "is_always_on_top",
                   "is_enabled",
                   "activity_name",
                   "scene_identifier",
                   "get_all_windows",
                   "toggle_maximize",
                   "set_focus",
                   "set_title"}},
  };
  return kGrant;
}

}  // namespace

bool host_under(std::string_view host, std::string_view domain) {
  // An empty domain matches nothing, and a host shorter than the domain cannot be under it.
  if (domain.empty() || host.size() < domain.size()) return false;
  if (host == domain) return true;
  // The character before the matching tail must be a dot: "a.example.com" is under "example.com",
  // while "badexample.com" ends with it but is not.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

const AddressRules& http_rules() {
  static const AddressRules rules{
      std::string(build_config::kServiceOrigin),
      {std::string(build_config::kServiceDomain), std::string(build_config::kRealtimeDomain),
       std::string(build_config::kS3Domain), std::string(build_config::kR2Domain),
       std::string(build_config::kSpacesDomain), std::string(build_config::kCloudFrontDomain)},
  };
  return rules;
}

bool http_address_allowed(std::string_view address, const AddressRules& rules) {
  const auto url = parse_url(address);
  // A URL without an authority or with an empty host is refused before its scheme is looked at.
  if (!url || !url->has_authority || url->host.empty()) return false;
  if (url->scheme == "http") {
    // Plain HTTP goes to the loopback host only, on any port; every other host over HTTP is
    // refused.
    return url->host == "localhost" || url->host == "127.0.0.1";
  }
  if (url->scheme != "https") return false;
  // The service origin matches on host and port, so it may use a port other than 443; its own
  // scheme must also be https.
  if (const auto origin = parse_url(rules.service_origin);
      origin && origin->host == url->host && origin->port == url->port && origin->scheme == "https")
    return true;
  // Every other host needs HTTPS on port 443 and a host at or under one of the listed domains.
  if (url->port != 443) return false;
  return std::any_of(rules.https_domains.begin(), rules.https_domains.end(),
                     [&](const std::string& d) { return host_under(url->host, d); });
}

bool opener_address_allowed(std::string_view address) {
  const auto url = parse_url(address);
  if (!url) return false;
  // mailto and tel addresses need no host.
  if (url->scheme == "mailto" || url->scheme == "tel") return true;
  // Web addresses need a real host, so "https:foo" or "http:///x" cannot reach the handler.
  return (url->scheme == "http" || url->scheme == "https") && url->has_authority && !url->host.empty();
}

std::string_view app_origin() {
  // Built once from the start page's scheme and host. A start page that does not parse gives "",
  // which grant_capture refuses.
  static const std::string origin = [] {
    const auto start = parse_url(build_config::kStartPage);
    return start ? start->scheme + "://" + start->host : std::string();
  }();
  return origin;
}

bool grant_capture(std::string_view document_address, CaptureAsk ask, std::string_view origin) {
  // Only a request for audio alone passes: audio together with a camera or a screen is refused as
  // a whole, as is an empty origin.
  if (!ask.audio || ask.video || ask.display || origin.empty()) return false;
  // The web view reports the document's address in canonical form, so the origin must be its
  // exact start: a look-alike host, a port, user info or a trailing dot is another origin.
  if (!document_address.starts_with(origin) || !parse_url(document_address)) return false;
  const auto rest = document_address.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Grant check_permission(std::string_view window_label, std::string_view operation) {
  // Windows other than main get the default Grant, which is not allowed.
  if (window_label != "main") return {};
  // The split is at the first bar: "http|fetch" gives facility "http" and operation "fetch". Text
  // without a bar is refused.
  const auto bar = operation.find('|');
  if (bar == std::string_view::npos) return {};
  const auto facility = operation.substr(0, bar), op = operation.substr(bar + 1);
  for (const auto& f : grant()) {
    if (f.facility != facility) continue;
    // Each facility name appears once in the table, so the first matching row decides; an
    // operation it does not list is refused without looking further.
    if (std::find(f.ops.begin(), f.ops.end(), op) == f.ops.end()) return {};
    return {true, f.scope};
  }
  return {};
}

}  // namespace quillmere
