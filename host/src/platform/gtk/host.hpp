#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ipc.hpp"
#include "core/launch_args.hpp"
#include "core/platform.hpp"
#include "core/window_state.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/tray.hpp"

namespace quillmere::gtk {

// The GTK backend: one application, one window `main` with its web view.
class Facilities;

class Host final : public Platform {
 public:
  explicit Host(LaunchArgs args);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Starts loading the packed document in a web view of its own, so the web process starts
  // while the rest of start-up goes on; no application or window is needed yet.
  void start_page();
  // Creates the hidden window of `app` around the loading page, and the facilities.
  std::optional<std::string> build(GtkApplication* app);
  // Links from a later launch: handed to the page, the window stays as it is.
  void receive_links(const std::vector<std::string>& links);
  // Last words before the process ends: keeps the window's geometry.
  void shutdown();

  // Platform
  bool has_main_window() const override { return window_ != nullptr; }
  bool set_overlay_title_bar() override;
  bool show_window() override;
  bool unminimize_window() override;
  bool focus_window() override;
  bool hide_window() override;
  bool set_window_theme(std::optional<Theme> theme) override;
  std::optional<Theme> window_theme() const override;
  bool set_window_background(Rgb colour) override;
  bool set_webview_background(Rgb colour) override;
  bool show_notification(const std::string& title, const std::string& body) override;
  void emit_event(std::string_view name, const std::string& json_payload) override;
  TrayBuild build_tray(const TrayMenu& menu, std::string_view tooltip) override;
  bool has_tray() const override;
  bool set_tray_menu(const TrayMenu& menu) override;
  bool set_tray_tooltip(const std::string& tooltip) override;
  bool set_tray_title(const std::optional<std::string>& title) override;
  void when_tray_settled(std::function<void()> then) override;
  bool set_launcher_badge(std::optional<std::uint32_t> count) override;
  void exit_process(int status) override;

  // The status a programmatic exit asked for.
  int exit_status() const { return exit_status_; }

  const LaunchArgs& launch_args() const { return args_; }
  const std::optional<std::filesystem::path>& config() const { return config_; }

 private:
  // window.cpp
  void create_window();
  void restore_window_state();
  void remember_geometry();
  void schedule_state_save();
  void save_window_state();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);

  // webview.cpp
  WebKitWebContext* create_web_context();
  void create_web_view();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);

  // facilities.cpp
  void register_facilities();

  GtkApplication* app_ = nullptr;
  LaunchArgs args_;
  std::optional<std::filesystem::path> config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  GObjectPtr<WebKitWebView> unattached_view_;  // the page before the window takes it
  GObjectPtr<GtkCssProvider> background_css_;
  std::string csp_;
  IpcRouter router_;
  std::shared_ptr<Facilities> facilities_;
  WindowState window_state_;
  bool window_state_known_ = false;
  Timer save_timer_;
  gboolean system_prefers_dark_ = FALSE;
  std::unique_ptr<StatusTray> tray_;
  int exit_status_ = 0;
};

}  // namespace quillmere::gtk
