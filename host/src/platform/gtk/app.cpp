#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "core/flags.hpp"
#include "core/launch_args.hpp"
#include "core/quit_guard.hpp"
#include "core/startup.hpp"
#include "core/window_lifecycle.hpp"
#include "platform/app.hpp"
#include "platform/gtk/host.hpp"
#include "platform/gtk/trace.hpp"

namespace quillmere {
namespace {

struct AppState {
  LaunchArgs args;
  std::unique_ptr<gtk::Host> host;
  bool built = false;  // this is the first instance and built its window
  int status = 0;
};

void fail_build(AppState& state, GApplication* app, const std::string& error) {
  std::fprintf(stderr, "error while building Quillmere: %s\n", error.c_str());
  state.status = 1;
  g_application_quit(app);
}

std::vector<std::string> arguments_of(GApplicationCommandLine* cmdline) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

// The first launch builds everything; a later launch (forwarded by the single-instance
// check) either hands over its quillmere: links or brings the window forward.
int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  if (state.built) {
    const auto later = parse_launch_args(arguments_of(cmdline));
    if (!later.links.empty()) {
      state.host->receive_links(later.links);
    } else {
      show_main(*state.host);
    }
    return 0;
  }
  state.built = true;
  if (auto error = state.host->build(GTK_APPLICATION(app))) {
    fail_build(state, app, *error);
    return 1;
  }
  gtk::trace_startup("window built");
  if (auto error = setup(*state.host, state.args, state.host->config())) {
    fail_build(state, app, *error);
    return 1;
  }
  gtk::trace_startup("set up");
  return 0;
}

// The application's quit action (Ctrl+Q): a member's quit, so the guard decides.
void on_quit_action(GSimpleAction*, GVariant*, gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  if (!state.built || on_exit_requested(*state.host, std::nullopt) == ExitDecision::proceed)
    g_application_quit(g_application_get_default());
}

void add_quit_action(GtkApplication* app, AppState& state) {
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), &state);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_object_unref(quit);
  const char* accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", accels);
}

// The session ending (or a service manager) asks with a signal: leave as after a quit.
gboolean on_terminate(gpointer data) {
  auto* app = static_cast<GApplication*>(data);
  QUITTING = true;
  g_application_quit(app);
  return G_SOURCE_CONTINUE;
}

GtkApplication* make_app(bool unique) {
  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  return gtk_application_new(build_config::kAppId, flags);
}

}  // namespace

int run(int argc, char** argv) {
  gtk::trace_startup("started");
  AppState state;
  state.args = parse_launch_args(std::vector<std::string>(argv, argv + argc));
  g_set_prgname(build_config::kAppId);
  g_set_application_name(build_config::kProductName);
  // The web process inherits these, before any thread starts. Its JavaScript engine then collects
  // the whole heap each time instead of only the young objects, and lets the heap grow to twice
  // what was live (its own rule below 16 GB of memory; above, up to three times). Without them
  // the old pages and rows of a long conversation scrolled through pile up (~90 MiB after
  // 10,000 messages) until a rare full collection, which an idle window never triggers.
  // Values already in the environment win.
  g_setenv("JSC_useGenerationalGC", "false", FALSE);
  g_setenv("JSC_heapGrowthMaxIncrease", "1", FALSE);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while building Quillmere: cannot open the display\n");
    return 1;
  }

  gtk::trace_startup("display open");
  // The page first: its web process starts while the single-instance check asks the bus.
  // A later launch throws it away unused, which costs that launch a little and nobody else.
  state.host = std::make_unique<gtk::Host>(state.args);
  state.host->start_page();
  GtkApplication* app = make_app(!state.args.automation || state.args.unique);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    // No session bus: run on our own rather than not at all.
    std::fprintf(stderr, "quillmere: single-instance check unavailable (%s)\n", error->message);
    g_clear_error(&error);
    g_object_unref(app);
    app = make_app(false);
  }
  gtk::trace_startup("single instance registered");
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), &state);
  add_quit_action(app, state);
  g_unix_signal_add(SIGTERM, on_terminate, app);
  g_unix_signal_add(SIGINT, on_terminate, app);
  int loop_status = g_application_run(G_APPLICATION(app), argc, argv);
  if (state.built) {
    if (loop_status == 0) loop_status = state.host->exit_status();
    state.host->shutdown();
  }
  state.host.reset();
  g_object_unref(app);
  return state.status != 0 ? state.status : loop_status;
}

}  // namespace quillmere
