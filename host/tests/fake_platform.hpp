/*
 * A Platform double for tests. Each override appends a label to `calls`, and each setter also
 * stores its value, so a test can check both the order of requests and the resulting state. With
 * fail_all set, every call that goes through record() returns false and its setter stores nothing,
 * but the label is still appended. The tray works apart from that switch: build_tray returns the
 * preset tray_build and marks a tray present only when it says built. when_tray_settled either
 * runs its callback at once or queues it for the test to run later.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/platform.hpp"

// Records what the host logic asked of the toolkit; every call can be made to fail.
class FakePlatform : public quillmere::Platform {
 public:
  // The value has_main_window reports.
  bool window = true;
  bool fail_all = false;
  std::optional<quillmere::Theme> system_theme;  // what the window reads after following the system
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::optional<quillmere::Rgb> window_bg, webview_bg;

  // The tray: what building it reports, and what was set on it.
  quillmere::TrayBuild tray_build{true, quillmere::TrayImage::packaged, {}};
  // Set only by a build_tray whose preset says built, and nothing here clears it.
  bool tray = false;
  // When false, when_tray_settled queues its callbacks in settle_waiters, and they run only when
  // the test invokes them.
  bool tray_settles_at_once = true;
  std::vector<std::function<void()>> settle_waiters;
  std::optional<quillmere::TrayMenu> tray_menu;
  std::optional<std::string> tray_tooltip, tray_title;
  std::optional<std::optional<std::uint32_t>> badge;  // outer: set at all
  // Recorded in place of ending the process.
  std::optional<int> exit_status;

  bool has_main_window() const override { return window; }
  bool set_overlay_title_bar() override { return record("title-bar"); }
  bool show_window() override { return record("show"); }
  bool unminimize_window() override { return record("unminimize"); }
  bool focus_window() override { return record("focus"); }
  bool hide_window() override { return record("hide"); }
  bool set_window_theme(std::optional<quillmere::Theme> t) override {
    // No theme means following the system, which is recorded as "theme:system".
    return record(!t ? "theme:system" : *t == quillmere::Theme::dark ? "theme:dark" : "theme:light");
  }
  // Returns the preset system_theme whatever set_window_theme was last asked, standing for what
  // the window reads back.
  std::optional<quillmere::Theme> window_theme() const override { return system_theme; }
  bool set_window_background(quillmere::Rgb c) override {
    if (!fail_all) window_bg = c;
    return record("window-bg");
  }
  bool set_webview_background(quillmere::Rgb c) override {
    if (!fail_all) webview_bg = c;
    return record("webview-bg");
  }
  // The notification is kept even under fail_all; only the returned result changes.
  bool show_notification(const std::string& title, const std::string& body) override {
    notifications.emplace_back(title, body);
    return record("notify");
  }
  // Not subject to fail_all: the event name and payload are folded into a single label.
  void emit_event(std::string_view name, const std::string& payload) override {
    calls.push_back("emit:" + std::string(name) + ":" + payload);
  }

  // Ignores fail_all. Whether it succeeds depends only on the preset tray_build, and the label is
  // appended before it checks.
  quillmere::TrayBuild build_tray(const quillmere::TrayMenu& menu, std::string_view tooltip) override {
    calls.push_back("build-tray");
    if (tray_build.built) {
      tray = true;
      tray_menu = menu;
      tray_tooltip = std::string(tooltip);
    }
    return tray_build;
  }
  bool has_tray() const override { return tray; }
  bool set_tray_menu(const quillmere::TrayMenu& menu) override {
    if (!fail_all) tray_menu = menu;
    return record("tray-menu");
  }
  bool set_tray_tooltip(const std::string& tooltip) override {
    if (!fail_all) tray_tooltip = tooltip;
    return record("tray-tooltip");
  }
  bool set_tray_title(const std::optional<std::string>& title) override {
    if (!fail_all) tray_title = title;
    return record("tray-title");
  }
  void when_tray_settled(std::function<void()> then) override {
    // Returning the void call runs the callback and then leaves, so nothing is queued.
    if (tray_settles_at_once) return then();
    settle_waiters.push_back(std::move(then));
  }
  bool set_launcher_badge(std::optional<std::uint32_t> count) override {
    if (!fail_all) badge = count;
    return record("badge");
  }
  void exit_process(int status) override {
    exit_status = status;
    calls.push_back("exit:" + std::to_string(status));
  }

 private:
  // The one place where fail_all decides the result of a call.
  bool record(std::string what) {
    calls.push_back(std::move(what));
    return !fail_all;
  }
};
