// The host's own share of sync_tray, without the web view: a page message (as
// JSON text) through the command router, the argument check and the menu
// rebuild, until the menu's LayoutUpdated arrives over the session bus on a
// second connection. Then the process's anonymous memory after the first calls and
// after 10,000 more.
//   sync_tray_bench [calls] [long run]      (needs a session bus, a display and
//   a watcher)
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "platform/gtk/launcher_badge.hpp"
#include "platform/gtk/tray.hpp"

using namespace quillmere;
using Clock = std::chrono::steady_clock;

namespace {

// Only the tray and the badge are real; there is no window or page here.
class BenchPlatform final : public Platform {
public:
  // The tray's two callbacks do nothing, so no menu activation changes what is measured. main
  // builds the tray through build_tray before any command is dispatched.
  gtk::StatusTray tray{{[](std::string_view) {}, [] {}}};

  // Reports a main window even though every window operation below returns false and does nothing.
  bool has_main_window() const override { return true; }
  bool set_overlay_title_bar() override { return false; }
  bool show_window() override { return false; }
  bool unminimize_window() override { return false; }
  bool focus_window() override { return false; }
  bool hide_window() override { return false; }
  bool set_window_theme(std::optional<Theme>) override { return false; }
  std::optional<Theme> window_theme() const override { return std::nullopt; }
  bool set_window_background(Rgb) override { return false; }
  bool set_webview_background(Rgb) override { return false; }
  bool show_notification(const std::string &, const std::string &) override {
    return false;
  }
  void emit_event(std::string_view, const std::string &) override {}
  TrayBuild build_tray(const TrayMenu &menu,
                       std::string_view tooltip) override {
    return tray.build(menu, tooltip, nullptr);
  }
  bool has_tray() const override { return true; }
  // Forwards the rebuilt menu to the real tray. The LayoutUpdated signal that main counts is
  // subscribed on that tray's bus name.
  bool set_tray_menu(const TrayMenu &menu) override {
    return tray.set_menu(menu);
  }
  bool set_tray_tooltip(const std::string &t) override {
    return tray.set_tooltip(t);
  }
  bool set_tray_title(const std::optional<std::string> &t) override {
    return tray.set_label(t);
  }
  void when_tray_settled(std::function<void()> then) override {
    tray.when_settled(std::move(then));
  }
  // The badge goes out through the real launcher-count sender, so its cost is included whenever a
  // command sets it.
  bool set_launcher_badge(std::optional<std::uint32_t> count) override {
    return gtk::send_launcher_count(count);
  }
  // Does nothing, so no command can end the benchmark early.
  void exit_process(int) override {}
};

// Anonymous memory: unlike PSS it does not move with what other processes share.
long anon_kib() {
  // The rollup sums this process's mappings, with the value in kB. The function returns 0 when the
  // file or the key is missing.
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string key;
  long value = 0;
  while (rollup >> key) {
    if (key == "Anonymous:") {
      rollup >> value;
      return value;
    }
    // After a key that does not match, the rest of its line (up to 1024 characters) is skipped, so
    // the following number is never read as a key.
    rollup.ignore(1 << 10, '\n');
  }
  return 0;
}

// For example, run 3 gives count 4, paused true, and a first group of {"id":1,"name":"Group 0 of
// run 3","unread":1}. Because names carry the run number, consecutive messages always differ.
std::string message(int run) {
  std::string groups;
  for (int g = 0; g < 200; ++g) {
    if (g)
      groups += ',';
    groups += R"({"id":)" + std::to_string(g + 1) + R"(,"name":"Group )" +
              std::to_string(g) + " of run " + std::to_string(run) +
              R"(","unread":)" + std::to_string(g + 1) + "}";
  }
  return R"({"cmd":"sync_tray","args":{"count":)" + std::to_string(run + 1) +
         R"(,"groups":[)" + groups + R"(],"paused":)" +
         (run % 2 ? "true" : "false") + "}}";
}

// The vector is taken by copy, so sorting leaves the caller's times untouched. With 100 times, q
// 0.95 picks sorted index 95 and q 0.5 picks index 50, the upper of the two middle values.
double quantile(std::vector<double> xs, double q) {
  std::sort(xs.begin(), xs.end());
  return xs[std::min(xs.size() - 1, static_cast<std::size_t>(q * xs.size()))];
}

} // namespace

int main(int argc, char **argv) {
  // The defaults are 100 timed calls and 10,000 long-run calls; std::stoi throws on text that is
  // not a number.
  const int calls = argc > 1 ? std::stoi(argv[1]) : 100;
  const int long_run = argc > 2 ? std::stoi(argv[2]) : 10'000;
  gtk_init(&argc, &argv);

  BenchPlatform platform;
  // The tray must exist before its bus name is used for the subscription below. If it cannot be
  // built, the run ends with status 1.
  if (!platform.build_tray(tray_menu({}, false), "Quillmere").built) {
    std::fprintf(stderr, "the tray could not be built\n");
    return 1;
  }
  IpcRouter router;
  // The real host commands are registered against this platform, so dispatch runs the same routing
  // and argument checks as a page message.
  register_host_commands(router, platform, std::nullopt);

  // A second connection, so every LayoutUpdated counted has crossed the bus
  // daemon.
  GError *error = nullptr;
  GDBusConnection *listener = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(
          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!listener) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  int seen = 0;
  // Counts every LayoutUpdated on the dbusmenu interface sent from the tray's bus name, on any
  // object path. The callback only increments seen.
  g_dbus_connection_signal_subscribe(
      listener, platform.tray.bus_name().c_str(), "com.canonical.dbusmenu",
      "LayoutUpdated", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection *, const gchar *, const gchar *, const gchar *,
          const gchar *, GVariant *, gpointer n) { ++*static_cast<int *>(n); },
      &seen, nullptr);

  // Returns the elapsed time whether or not the signal came, so a lost signal shows up as about
  // 5000 ms instead of a hang.
  auto one = [&](int run) -> double {
    const auto text = message(run);
    const int before = seen;
    const auto start = Clock::now();
    // The reply callback only reports a failed command. After a failure the wait still runs until
    // a signal arrives or the deadline passes.
    router.dispatch("main", text, [](IpcResult r) {
      if (!r.ok)
        std::fprintf(stderr, "sync_tray failed: %s\n", r.error.c_str());
    });
    const auto deadline = start + std::chrono::seconds(5);
    // Each iteration blocks until the main context has something to dispatch, so the loop does not
    // spin while waiting.
    while (seen == before && Clock::now() < deadline)
      g_main_context_iteration(nullptr, TRUE);
    return std::chrono::duration<double, std::milli>(Clock::now() - start)
        .count();
  };

  for (int i = 0; i < 10; ++i)
    one(i); // warm-up
  std::vector<double> times;
  for (int i = 0; i < calls; ++i)
    times.push_back(one(i));
  // This reading follows the 10 warm-up calls and the timed calls, which is why the report says
  // "calls + 10".
  const long after_first = anon_kib();
  const auto long_start = Clock::now();
  for (int i = 0; i < long_run; ++i)
    one(i);
  // Only the long run's total time is kept; it is divided by long_run for the per-call figure.
  const double long_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - long_start)
          .count();
  const long after_long = anon_kib();

  std::printf("host only, sync_tray with 200 groups, message in to "
              "LayoutUpdated on the bus, %d calls:\n",
              calls);
  std::printf("  median %.2f ms, p95 %.2f ms (goal: median under 5 ms)\n",
              quantile(times, 0.5), quantile(times, 0.95));
  std::printf("  %d more: %.2f ms each\n", long_run, long_ms / long_run);
  std::printf("host only, anonymous memory after %d calls: %.1f MiB, after %d "
              "more: %.1f MiB\n",
              calls + 10, after_first / 1024.0, long_run, after_long / 1024.0);
  const long delta = after_long - after_first;
  // The goal is met when the two readings differ by at most 1024 KiB in either direction. For
  // example, 51200 then 52000 KiB is a difference of 800, which is met.
  std::printf("  difference %.2f MiB (goal: within 1 MiB) - %s\n",
              delta / 1024.0,
              delta <= 1024 && delta >= -1024 ? "met" : "NOT met");
  g_object_unref(listener);
  return 0;
}
