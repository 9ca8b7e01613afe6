#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/host_routes.hpp"
#include "core/ipc.hpp"
#include "core/launch_args.hpp"
#include "core/platform.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/http_proxy.hpp"

namespace quillmere::gtk {

// Each facility registers its operations with the router, which checks every call against
// the permission set first. One file each.
void register_app_info(IpcRouter& router, const LaunchArgs& launch);  // app_info.cpp: app, deep-link, event
void register_opener(IpcRouter& router, GtkWindow* window);           // opener.cpp: opener, system-settings
void register_notifications(IpcRouter& router, Platform& platform);   // notifications.cpp
void register_login_item(IpcRouter& router);                          // login_item.cpp: autostart
void register_secret_store(IpcRouter& router);                        // secrets.cpp
void copy_picture(WebKitURISchemeRequest* request);                   // clipboard.cpp, a host route
// The command that opens this desktop's microphone privacy settings, if it has them (opener.cpp).
std::optional<std::vector<std::string>> microphone_settings();

// Zoom and find in page (page_view.cpp).
class PageView {
 public:
  explicit PageView(WebKitWebView* view);
  void register_with(IpcRouter& router);

 private:
  void answer(guint matches);

  WebKitWebView* view_;
  WebKitFindController* finder_;
  SignalConnection found_, not_found_;
  IpcReply pending_find_;  // answered by the find controller's signals
};

// The save dialog, and writing bytes to a path the member picked in it (saved_files.cpp).
class SavedFiles {
 public:
  // `scripted`: under automation, how the dialog answers without showing (LaunchArgs::save_dialog).
  SavedFiles(GtkWindow* window, std::string scripted) : window_(window), scripted_(std::move(scripted)) {}
  void register_with(IpcRouter& router);
  // The host route /.host/fs/write_file: the body streamed to the picked path.
  void write(WebKitURISchemeRequest* request, const std::string& path);
  bool picked(const std::string& path) const { return picked_.contains(path); }

 private:
  GtkWindow* window_;
  std::string scripted_;
  std::set<std::string> picked_;  // writable: picked by the member in the save dialog
};

// The facilities of the window `main`, and the /.host/ routes that carry their bodies.
class Facilities {
 public:
  Facilities(Platform& platform, GtkWindow* window, WebKitWebView* view, const LaunchArgs& args);

  void register_with(IpcRouter& router);
  // A request to /.host/…: checked against the grant, then carried out.
  void serve(WebKitURISchemeRequest* request, const HostRoute& route);

 private:
  // The host route /.host/fs/download: an allowed address fetched into a picked path.
  void download(WebKitURISchemeRequest* request, const std::string& url, const std::string& path,
                const std::string& rid);

  Platform& platform_;
  GtkWindow* window_;
  const LaunchArgs& args_;
  PageView page_view_;
  SavedFiles saved_files_;
  HttpProxy http_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // progress reports check it on arrival
};

}  // namespace quillmere::gtk
