#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

// Records what the host logic asked of the toolkit; every call can be made to fail.
class FakePlatform : public quillmere::Platform {
 public:
  bool window = true;
  bool fail_all = false;
  std::optional<quillmere::Theme> system_theme;  // what the window reads after following the system
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::optional<quillmere::Rgb> window_bg, webview_bg;

  bool has_main_window() const override { return window; }
  bool set_overlay_title_bar() override { return record("title-bar"); }
  bool show_window() override { return record("show"); }
  bool unminimize_window() override { return record("unminimize"); }
  bool focus_window() override { return record("focus"); }
  bool hide_window() override { return record("hide"); }
  bool set_window_theme(std::optional<quillmere::Theme> t) override {
    return record(!t ? "theme:system" : *t == quillmere::Theme::dark ? "theme:dark" : "theme:light");
  }
  std::optional<quillmere::Theme> window_theme() const override { return system_theme; }
  bool set_window_background(quillmere::Rgb c) override {
    if (!fail_all) window_bg = c;
    return record("window-bg");
  }
  bool set_webview_background(quillmere::Rgb c) override {
    if (!fail_all) webview_bg = c;
    return record("webview-bg");
  }
  bool show_notification(const std::string& title, const std::string& body) override {
    notifications.emplace_back(title, body);
    return record("notify");
  }
  void emit_event(std::string_view name, const std::string& payload) override {
    calls.push_back("emit:" + std::string(name) + ":" + payload);
  }

 private:
  bool record(std::string what) {
    calls.push_back(std::move(what));
    return !fail_all;
  }
};
