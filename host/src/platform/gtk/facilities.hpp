#pragma once

#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <string_view>

#include "core/host_routes.hpp"
#include "core/ipc.hpp"
#include "core/launch_args.hpp"
#include "core/platform.hpp"
#include "platform/gtk/http_proxy.hpp"

namespace quillmere::gtk {

// The facility operations the page may call (each also passes the permission check):
// application information, links, opener, notifications, launch at login, zoom, save
// dialog and saved-file writing, clipboard picture, HTTP, event subscriptions, secrets.
class Facilities {
 public:
  Facilities(Platform& platform, GtkWindow* window, WebKitWebView* view, const LaunchArgs& args);

  void register_with(IpcRouter& router);
  // A request to /.host/…: checked against the grant, then carried out.
  void serve(WebKitURISchemeRequest* request, const HostRoute& route);

 private:
  void write_saved_file(WebKitURISchemeRequest* request, const std::string& path);
  void copy_image(WebKitURISchemeRequest* request);

  Platform& platform_;
  GtkWindow* window_;
  WebKitWebView* view_;
  const LaunchArgs& args_;
  HttpProxy http_;
  std::set<std::string> saved_paths_;  // writable: picked by the member in the save dialog
  long long next_listener_ = 1;
  IpcReply pending_find_;  // answered by the find controller's signals
};

// Finishes a scheme request from memory, with the content type (also as a header, with
// nosniff) and, for documents, the security policy.
void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string_view body,
             const char* security_policy = nullptr);
// A plain-text answer to a /.host/ request.
void respond(WebKitURISchemeRequest* request, int status, const std::string& text);

}  // namespace quillmere::gtk
