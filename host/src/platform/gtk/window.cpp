/*
 * Drives the GTK main window that hosts the page's web view. start_page creates the view and
 * starts loading it, and build then puts the view in a new application window and registers the
 * host commands, so start_page must run first. The window's frame, maximized, full-screen and
 * decoration flags are restored from kWindowStateFile in the config folder before the window is
 * shown. They are then tracked from configure and window-state events and written back after a
 * delay, on close requests, on destroy and at shutdown. Theme and background go through GTK
 * settings and a CSS provider that matches the widget name "main", and Ctrl shortcuts change the
 * view's zoom.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "core/assets.hpp"
#include "core/commands.hpp"
#include "core/config_dir.hpp"
#include "core/text_file.hpp"
#include "core/window_lifecycle.hpp"
#include "platform/gtk/host.hpp"
#include "platform/gtk/png.hpp"
#include "platform/gtk/trace.hpp"

namespace quillmere::gtk {
namespace {

// Delay between a geometry or state event and the write of the window state file.
constexpr std::chrono::milliseconds kStateSaveDelay{400};
// Zoom moves by 0.1 per key press and is clamped to 0.3–3.0; for example 2.95 plus one step is
// 3.05, which is stored as 3.0.
constexpr double kZoomStep = 0.1, kZoomMin = 0.3, kZoomMax = 3.0;

// Each monitor's geometry in display coordinates, in the display's monitor order;
// restore_window_state passes these to fit_to_monitors along with the saved frame.
std::vector<Rect> monitor_rects(GtkWindow* window) {
  std::vector<Rect> out;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    out.push_back({g.x, g.y, g.width, g.height});
  }
  return out;
}

// The program icon at the sizes window managers draw, from the packed client. The full-size
// icon would travel to the X server as a 4 MiB property and hold up showing the window.
GList* packed_icons() {
  GList* icons = nullptr;
  // An asset that is not served with status 200, or a PNG that fails to decode, is skipped, so the
  // list may hold two, one or no icons, and nullptr means none.
  for (const char* path : {"/icon-32.png", "/icon-128.png"}) {
    const auto icon = serve_asset(packed_assets(), path);
    if (GdkPixbuf* pixbuf = icon.status == 200 ? pixbuf_from_png(icon.body) : nullptr)
      icons = g_list_append(icons, pixbuf);
  }
  return icons;
}

}  // namespace

// The system's dark preference is read once here, before set_window_theme can overwrite the same
// setting; a nullopt theme later falls back to this value.
Host::Host(LaunchArgs args) : args_(std::move(args)), config_(config_dir()) {
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &system_prefers_dark_, nullptr);
}

Host::~Host() = default;

void Host::start_page() {
  csp_.clear();
  create_web_view();
  trace_startup("web view created");
  // Without a view nothing is loaded, and build reports the failure when it runs.
  if (!webview_) return;
  // Sinks the view's floating reference and holds it in unattached_view_, so the view stays alive
  // until build adds it to a window.
  unattached_view_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webview_)));
  trace_first_screen(webview_);
  webkit_web_view_load_uri(webview_, build_config::kStartPage);
}

std::optional<std::string> Host::build(GtkApplication* app) {
  app_ = app;
  // start_page must have run and created the view; otherwise no window is made and the text is the
  // error.
  if (!webview_) return "the web view could not be created";
  create_window();
  // A close request from the page goes through gtk_window_close, so it reaches on_delete the same
  // way the title bar's close does.
  g_signal_connect_swapped(webview_, "close", G_CALLBACK(gtk_window_close), window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
  unattached_view_.reset();  // the window holds it now
  trace_startup("window created");
  register_facilities();
  register_host_commands(router_, *this, config_);
  return std::nullopt;
}

void Host::create_window() {
  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  // The window#main selector in set_window_background's CSS matches only because of this name.
  gtk_widget_set_name(GTK_WIDGET(window_), "main");
  gtk_window_set_title(window_, build_config::kProductName);
  gtk_window_set_default_size(window_, kDefaultWidth, kDefaultHeight);
  GdkGeometry min{};
  min.min_width = kMinWidth;
  min.min_height = kMinHeight;
  // Only the minimum size is taken from min; the hint flag makes GTK ignore the other fields.
  gtk_window_set_geometry_hints(window_, nullptr, &min, GDK_HINT_MIN_SIZE);
  // Centering holds only when no saved state is restored, because restore_window_state switches it
  // off.
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(window_, TRUE);

  if (GList* icons = packed_icons()) {
    gtk_window_set_icon_list(window_, icons);
    // The list also becomes the default for windows made later in this process; both calls take
    // their own references, so the list and its pixbufs can be released right after.
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }

  background_css_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                 GTK_STYLE_PROVIDER(background_css_.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Starts on the light colour before any theme is applied; this must follow the provider's
  // creation, because set_window_background returns false without it.
  set_window_background(kLightBackground);

  // Runs before the handlers below are connected and before the window is shown, so the saved
  // frame is in place for the first map.
  restore_window_state();
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  // On destroy the last geometry is saved and both pointers are cleared, so the methods that check
  // window_ or webview_ return early instead of using a destroyed widget.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](Host* self) {
                             self->save_window_state();
                             self->window_ = nullptr;
                             self->webview_ = nullptr;
                           }),
                           this);
}

// The desktop's own title bar stays: GTK has no title bar drawn over the page.
bool Host::set_overlay_title_bar() { return false; }

bool Host::show_window() {
  if (!window_) return false;
  trace_startup("showing the window");
  gtk_widget_show_all(GTK_WIDGET(window_));
  trace_startup("window shown");
  return true;
}

bool Host::unminimize_window() {
  if (!window_) return false;
  gtk_window_deiconify(window_);
  return true;
}

bool Host::focus_window() {
  if (!window_) return false;
  gtk_window_present(window_);
  return true;
}

bool Host::hide_window() {
  if (!window_) return false;
  remember_geometry();
  gtk_widget_hide(GTK_WIDGET(window_));
  return true;
}

bool Host::set_window_theme(std::optional<Theme> theme) {
  // nullopt uses the preference read at construction, not the current setting, because this method
  // itself overwrites that setting.
  const gboolean dark = theme ? *theme == Theme::dark : system_prefers_dark_;
  // Every change reloads the toolkit theme (tens of milliseconds): only a real change.
  gboolean current = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &current, nullptr);
  if (current != dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  return true;
}

std::optional<Theme> Host::window_theme() const {
  // GTK_THEME=Name:dark and the desktop's dark preference both count as a dark system.
  if (const char* env = g_getenv("GTK_THEME"); env && g_str_has_suffix(env, ":dark")) return Theme::dark;
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
               nullptr);
  // Either the prefer-dark flag or such a theme name gives dark; a missing name counts as light.
  const bool dark_name = name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, "-Dark"));
  g_free(name);
  return dark || dark_name ? Theme::dark : Theme::light;
}

bool Host::set_window_background(Rgb c) {
  if (!background_css_) return false;
  // For Rgb{10,20,30} the text is window#main { background-color: rgb(10,20,30); }; loading
  // replaces the provider's earlier rules, and false comes back if GTK rejects the CSS.
  const std::string css = "window#main { background-color: rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) +
                          "," + std::to_string(c.b) + "); }";
  return gtk_css_provider_load_from_data(background_css_.get(), css.c_str(), -1, nullptr);
}

void Host::restore_window_state() {
  // Each early return (no config folder, no file, text that does not parse, or a frame
  // fit_to_monitors rejects) leaves the centered default size.
  if (!config_) return;
  const auto text = read_text_file(*config_ / kWindowStateFile);
  if (!text) return;
  const auto saved = parse_window_state(*text, "main");
  if (!saved) return;
  const auto monitors = monitor_rects(window_);
  const auto fitted = fit_to_monitors(*saved, monitors);
  if (!fitted) return;
  // Marks the state as known, so a later save writes it even if the window is never moved.
  window_state_ = *fitted;
  window_state_known_ = true;
  // Turns off the centering set in create_window, so the move below is kept.
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  gtk_window_set_default_size(window_, fitted->frame.width, fitted->frame.height);
  gtk_window_move(window_, fitted->frame.x, fitted->frame.y);
  gtk_window_set_decorated(window_, fitted->decorated);
  // Maximize and full screen come after size and position, so the normal frame stays in place for
  // when the window leaves those states.
  if (fitted->maximized) gtk_window_maximize(window_);
  if (fitted->fullscreen) gtk_window_fullscreen(window_);
}

// Size and position are only taken from a "normal" window, so leaving maximized or full
// screen restores the size the member had before.
void Host::remember_geometry() {
  // Nothing is taken while the window is hidden or gone; hide_window calls this before hiding, so
  // the last visible frame is kept.
  if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  if (window_state_.maximized || window_state_.fullscreen) return;
  Rect r;
  // The frame and decoration flag as GTK reports them for a normal window; setting
  // window_state_known_ lets save_window_state write from now on.
  gtk_window_get_position(window_, &r.x, &r.y);
  gtk_window_get_size(window_, &r.width, &r.height);
  window_state_.frame = r;
  window_state_.decorated = gtk_window_get_decorated(window_);
  window_state_known_ = true;
}

void Host::shutdown() {
  // The pending delayed save is cancelled first so it cannot fire after shutdown, then the state
  // is written right away.
  save_timer_.cancel();
  save_window_state();
}

void Host::exit_process(int status) {
  exit_status_ = status;
  g_application_quit(G_APPLICATION(app_));
}

void Host::schedule_state_save() {
  // Configure and state events defer the write by kStateSaveDelay through save_timer_ instead of
  // writing to disk on every event.
  save_timer_.start(kStateSaveDelay, [this] { save_window_state(); });
}

void Host::save_window_state() {
  // The current geometry is taken first, so a save right after a move or resize writes the new
  // frame.
  remember_geometry();
  // Nothing is written until some state is known, or when there is no config folder or it cannot
  // be created.
  if (!window_state_known_ || !config_ || !ensure_dir(*config_)) return;
  const auto file = *config_ / kWindowStateFile;
  // A missing or unreadable file gives an empty string; that text, the key "main" and the current
  // state are turned into the new content, which is written through write_file_atomically.
  const auto previous = read_text_file(file).value_or("");
  write_file_atomically(file, serialize_window_state(previous, "main", window_state_));
}

gboolean Host::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  host->save_window_state();
  // State is saved before asking, so it survives even if the window only hides; returning TRUE
  // stops GTK from destroying the window for every action except close.
  return on_main_close_requested(*host, host->config_) != CloseAction::close;
}

gboolean Host::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  host->remember_geometry();
  host->schedule_state_save();
  // FALSE lets GTK go on handling the event.
  return FALSE;
}

gboolean Host::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* host = static_cast<Host*>(self);
  // Both flags come from the new state, so leaving maximized clears the flag and remember_geometry
  // starts taking the frame again.
  host->window_state_.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  host->window_state_.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  host->schedule_state_save();
  return FALSE;
}

// The standard zoom shortcuts, handled before the page sees them.
gboolean Host::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* host = static_cast<Host*>(self);
  // Only combinations with Ctrl are handled, and other modifiers held along with Ctrl are not
  // checked; FALSE passes the key on to the page.
  if (!host->webview_ || !(event->state & GDK_CONTROL_MASK)) return FALSE;
  double zoom = webkit_web_view_get_zoom_level(host->webview_);
  switch (event->keyval) {
    // +, = and the keypad plus all zoom in.
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom += kZoomStep;
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      zoom -= kZoomStep;
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      // Ctrl+0 returns to the unscaled level of 1.0.
      zoom = 1.0;
      break;
    default:
      return FALSE;
  }
  // From 0.35, Ctrl+minus gives 0.25, which is clamped to 0.3; returning TRUE keeps the key from
  // reaching the page.
  webkit_web_view_set_zoom_level(host->webview_, std::clamp(zoom, kZoomMin, kZoomMax));
  return TRUE;
}

}  // namespace quillmere::gtk
