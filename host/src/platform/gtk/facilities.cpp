/*
 * Builds the facilities of the window `main` and carries out its /.host/ routes. Facilities owns
 * the page view, the save-dialog paths and the HTTP proxy, and registers their page calls with the
 * router. serve checks each route's operation against the grant, then sends it to the proxy, the
 * picked-file writer, a download or the clipboard copy. A download may write only to a path that
 * SavedFiles recorded as picked. Its progress reports run later, so they check a shared flag that
 * dies with the Facilities before they emit an event. Host builds one Facilities and hands it
 * links from later launches as the deep-link event.
 */
#include "platform/gtk/facilities.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/permissions.hpp"
#include "platform/gtk/facility_args.hpp"
#include "platform/gtk/host.hpp"
#include "platform/gtk/scheme_response.hpp"

namespace quillmere::gtk {
namespace {

// Only a positive stall time from the launch arguments replaces the HttpProxy default; zero or a
// negative number keeps it.
HttpProxy::Limits http_limits(const LaunchArgs& args) {
  HttpProxy::Limits limits;
  if (args.http_stall_seconds > 0) limits.stall = std::chrono::seconds(args.http_stall_seconds);
  return limits;
}

// A whole unsigned number, or nullopt (also for an empty text).
std::optional<std::uint64_t> whole_number(const std::string& text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Trailing text, a sign or overflow all fail: "12" gives 12, but "12a" stops at 'a', "-1" does
  // not parse and "99999999999999999999" is out of range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

Facilities::Facilities(Platform& platform, GtkWindow* window, WebKitWebView* view, const LaunchArgs& args)
    : platform_(platform),
      window_(window),
      args_(args),
      page_view_(view),
      saved_files_(window, args.save_dialog),
      http_(http_limits(args)) {}

// Each facility adds its own operations; fetch_cancel answers success without reporting whether
// `rid` named a transfer.
void Facilities::register_with(IpcRouter& router) {
  register_app_info(router, args_);
  register_opener(router, window_);
  register_notifications(router, platform_);
  register_login_item(router);
  register_secret_store(router);
  page_view_.register_with(router);
  saved_files_.register_with(router);
  router.add_facility("http|fetch_cancel", [this](const nlohmann::json& args, IpcReply reply) {
    http_.cancel(text_arg(args, "rid"));
    reply(IpcResult::success());
  });
}

void Facilities::serve(WebKitURISchemeRequest* request, const HostRoute& route) {
  const Grant grant = check_permission("main", route.operation);
  // An empty or refused operation gets the same 404, so the page cannot tell a denied route from
  // one that does not exist.
  if (route.operation.empty() || !grant.allowed) return respond(request, 404, "not found");
  // A missing query key reads as empty text, which each check below treats as absent.
  const auto arg = [&](const char* key) {
    const auto it = route.query.find(key);
    return it == route.query.end() ? std::string() : it->second;
  };
  if (route.operation == "http|fetch") {
    const auto url = arg("url");
    // A refused address fails the request with a permission error instead of an HTTP status.
    if (!http_address_allowed(url)) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s is not allowed", url.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // Only a streamed body uses the stated length, and never past what it holds.
    const auto length = whole_number(arg("length"));
    // A missing or malformed length is passed as -1; the body is streamed only when `body` is
    // exactly "stream".
    http_.start(request, url, arg("rid"), length ? static_cast<long long>(*length) : -1, arg("body") == "stream");
  } else if (route.operation == "http|fetch_send") {
    const auto seq_text = arg("seq");
    const auto seq = whole_number(seq_text);
    // An absent `seq` passes on as nullopt, but a present one that is not a whole number is
    // refused.
    if (!seq_text.empty() && !seq) return respond(request, 400, "bad piece number");
    http_.push_body(request, arg("rid"), seq, arg("last") == "1");
  } else if (route.operation == "fs|write_file") {
    saved_files_.write(request, arg("path"));
  } else if (route.operation == "fs|download") {
    download(request, arg("url"), arg("path"), arg("rid"));
  } else {
    // Every other operation that passes the grant is taken as the clipboard copy.
    copy_picture(request);
  }
}

void Facilities::download(WebKitURISchemeRequest* request, const std::string& url, const std::string& path,
                          const std::string& rid) {
  // Not a GET: a picture or link in the page can never start one.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The checks run in this order: the method, then the picked path, the address and the id length
  // (1 to 64 characters).
  if (!method || std::string_view(method) != "POST") return respond(request, 405, "a download is started by POST");
  if (!saved_files_.picked(path)) return respond(request, 403, "only a path picked in the save dialog is writable");
  if (!http_address_allowed(url)) return respond(request, 403, url + " is not allowed");
  if (rid.empty() || rid.size() > 64) return respond(request, 400, "a download needs an id of at most 64 characters");
  http_.download(request, url, rid, path,
                 [platform = &platform_, alive = std::weak_ptr<bool>(alive_), rid](std::uint64_t received,
                                                                                   std::optional<std::uint64_t> total) {
                   // The weak pointer expires once the Facilities and its `alive_` are gone, so a
                   // late report is dropped.
                   if (!alive.lock()) return;
                   const nlohmann::json payload{
                       {"rid", rid}, {"received", received}, {"total", total ? nlohmann::json(*total) : nullptr}};
                   platform->emit_event("download-progress", payload.dump());
                 });
}

void Host::register_facilities() {
  facilities_ = std::make_shared<Facilities>(*this, window_, webview_, args_);
  facilities_->register_with(router_);
}

// Every link of the later launch arrives in one deep-link event, as a JSON array.
void Host::receive_links(const std::vector<std::string>& links) {
  emit_event("deep-link", nlohmann::json(links).dump());
}

}  // namespace quillmere::gtk
