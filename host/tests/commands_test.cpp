/*
 * Exercises register_host_commands through an IpcRouter and a FakePlatform, which records each
 * platform call in calls and keeps the tray, badge and background it was given. Requests are
 * dispatched as JSON {cmd, args} for the window "main". The config folder sits under a temp dir
 * and is not created up front, so tests can check whether a command made it. QUITTING,
 * SENDS_PENDING and QUIT_ASKED_AT are process-wide, so the fixture resets them on both
 * construction and destruction.
 */
#include "core/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/flags.hpp"
#include "core/text_file.hpp"
#include "fake_platform.hpp"
#include "png_bytes.hpp"
#include "temp_dir.hpp"

using namespace quillmere;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Commands : public ::testing::Test {
 protected:
  Commands() {
    reset();
    // The fake reports a tray, so sync_tray has one to update; tests switch it off where needed.
    p.tray = true;
    register_host_commands(router, p, config);
  }
  ~Commands() override { reset(); }
  static void reset() {
    QUITTING = false;
    SENDS_PENDING = false;
    QUIT_ASKED_AT = 0;
  }

  // The reply is whatever the callback receives during dispatch; if it is never called, the result
  // is a failure with the text "no reply".
  IpcResult call(const std::string& cmd, const json& args) {
    std::optional<IpcResult> out;
    router.dispatch("main", json{{"cmd", cmd}, {"args", args}}.dump(), [&](IpcResult r) { out = std::move(r); });
    return out.value_or(IpcResult::failure("no reply"));
  }

  TempDir dir;
  std::filesystem::path config = dir.path() / "cfg" / "com.quillmere.desktop";
  FakePlatform p;
  IpcRouter router;
};

}  // namespace

TEST_F(Commands, SyncTraySetsTooltipTitleMenuAndBadge) {
  json groups = json::array();
  // Ten groups with one unread each; entry 1 is replaced below by the array form [id, name,
  // unread], which shows as the menu item at index 3 with the id "chat:-5".
  for (int i = 0; i < 10; ++i) groups.push_back({{"id", i}, {"name", "g" + std::to_string(i)}, {"unread", 1}});
  groups[1] = json::array({-5, "Board (EMEA)", 2});  // the array form
  groups[2]["colour"] = "red";                       // unknown fields are ignored
  const auto r = call("sync_tray", {{"count", 12}, {"groups", groups}, {"paused", true}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(p.tray_tooltip, "Quillmere \u2014 12 unread, alerts paused");
  EXPECT_EQ(p.tray_title, "12");
  ASSERT_TRUE(p.tray_menu);
  // 14 entries: only 8 of the 10 groups appear, alongside six fixed items.
  EXPECT_EQ(p.tray_menu->size(), 1 + 1 + 8 + 1 + 1 + 1 + 1u);
  EXPECT_EQ((*p.tray_menu)[3].text, "Board (EMEA) (2)");
  EXPECT_EQ((*p.tray_menu)[3].id, "chat:-5");
  // A count of 12 sets the tooltip, the tray title "12" and a badge of 12.
  EXPECT_EQ(p.badge, std::optional<std::uint32_t>(12));

  ASSERT_TRUE(call("sync_tray", {{"count", 0}, {"groups", json::array()}}).ok);
  EXPECT_EQ(p.tray_tooltip, "Quillmere");
  // A count of 0 clears the title, and the badge is set to an empty value, which is different from
  // the badge never being touched.
  EXPECT_EQ(p.tray_title, std::nullopt);
  EXPECT_EQ(*p.tray_menu, tray_menu({}, false)) << "paused missing is not paused";
  ASSERT_TRUE(p.badge);
  EXPECT_EQ(*p.badge, std::nullopt) << "0 removes the badge";

  // An explicit null for paused counts as not paused, so the tooltip carries the count alone.
  ASSERT_TRUE(call("sync_tray", {{"count", 1}, {"groups", json::array()}, {"paused", nullptr}}).ok);
  EXPECT_EQ(p.tray_tooltip, "Quillmere \u2014 1 unread");
}

TEST_F(Commands, SyncTraySkipsWhatIsMissing) {
  p.tray = false;
  p.window = false;
  // With neither tray nor window, the command makes no platform calls and still succeeds.
  ASSERT_TRUE(call("sync_tray", {{"count", 3}, {"groups", json::array()}}).ok);
  EXPECT_TRUE(p.calls.empty());
  p.tray = true;
  p.fail_all = true;  // every platform step fails: the command still answers null
  EXPECT_TRUE(call("sync_tray", {{"count", 3}, {"groups", json::array()}}).ok);
}

TEST_F(Commands, BadArgumentsNameArgumentAndCommandAndChangeNothing) {
  const json ok_groups = json::array({{{"id", 1}, {"name", "a"}, {"unread", 1}}});
  const struct {
    const char* cmd;
    json args;
    const char* argument;
    const char* detail;
  } cases[] = {
      {"sync_tray", json::object({{"groups", ok_groups}}), "`count` of sync_tray", "missing"},
      {"sync_tray", {{"count", -1}, {"groups", ok_groups}}, "`count` of sync_tray", "got -1"},
      {"sync_tray", {{"count", 4294967296}, {"groups", ok_groups}}, "`count` of sync_tray", "4294967295"},
      {"sync_tray", {{"count", 1.5}, {"groups", ok_groups}}, "`count` of sync_tray", "whole number"},
      {"sync_tray", {{"count", 2.0}, {"groups", ok_groups}}, "`count` of sync_tray", "whole number"},
      {"sync_tray", {{"count", "3"}, {"groups", ok_groups}}, "`count` of sync_tray", "got \"3\""},
      {"sync_tray", {{"count", nullptr}, {"groups", ok_groups}}, "`count` of sync_tray", "got null"},
      {"sync_tray", json::object({{"count", 1}}), "`groups` of sync_tray", "missing"},
      {"sync_tray", {{"count", 1}, {"groups", json::object()}}, "`groups` of sync_tray", "list"},
      {"sync_tray", {{"count", 1}, {"groups", ok_groups}, {"paused", "yes"}}, "`paused` of sync_tray", "got \"yes\""},
      {"sync_tray", {{"count", 1}, {"groups", ok_groups}, {"paused", 0}}, "`paused` of sync_tray", "got 0"},
      {"sync_tray", {{"count", 1}, {"groups", {1, 2}}}, "`groups` of sync_tray", "entry 0"},
      {"sync_tray", {{"count", 1}, {"groups", {json::array({1, "a"})}}}, "`groups` of sync_tray", "entry 0"},
      {"sync_tray", {{"count", 1}, {"groups", {json::array({1, "a", 1, 1})}}}, "`groups` of sync_tray", "entry 0"},
      {"sync_tray",
       {{"count", 1}, {"groups", {ok_groups[0], {{"id", 9223372036854775808ull}, {"name", "b"}, {"unread", 1}}}}},
       "`groups` of sync_tray",
       "entry 1: `id`"},
      {"sync_tray",
       {{"count", 1}, {"groups", {{{"id", 1}, {"unread", 1}}}}},
       "`groups` of sync_tray",
       "`name` expected a text, but it is missing"},
      {"sync_tray",
       {{"count", 1}, {"groups", {{{"id", 1}, {"name", 5}, {"unread", 1}}}}},
       "`groups` of sync_tray",
       "`name`"},
      {"sync_tray", {{"count", 1}, {"groups", {json::array({1, "a", -1})}}}, "`groups` of sync_tray", "`unread`"},
      {"sync_tray", {{"count", 1}, {"groups", {json::array({1.5, "a", 1})}}}, "`groups` of sync_tray", "`id`"},
      {"set_sends_pending", json::object(), "`pending` of set_sends_pending", "missing"},
      {"set_sends_pending", {{"pending", nullptr}}, "`pending` of set_sends_pending", "got null"},
      {"set_sends_pending", {{"pending", 1}}, "`pending` of set_sends_pending", "got 1"},
      {"set_appearance", json::object(), "`mode` of set_appearance", "missing"},
      {"set_appearance", {{"mode", 1}}, "`mode` of set_appearance", "got 1"},
      {"set_taskbar_badge", {{"png", "iVBOR"}}, "`png` of set_taskbar_badge", "list"},
      {"set_taskbar_badge", {{"png", {1, 256}}}, "`png` of set_taskbar_badge", "entry 1"},
      {"set_taskbar_badge", {{"png", {-1}}}, "`png` of set_taskbar_badge", "entry 0"},
      {"set_taskbar_badge", {{"png", {137, 80, 78, 71}}}, "`png` of set_taskbar_badge", "not a PNG picture"},
      {"set_taskbar_badge", {{"png", json::array()}}, "`png` of set_taskbar_badge", "not a PNG picture"},
      {"set_taskbar_badge",
       {{"png", png_bytes::sized(12000, 12000).byte_list()}},
       "`png` of set_taskbar_badge",
       "picture too large: 12000 \u00d7 12000 pixels"},
  };
  // Set beforehand, so a bad set_sends_pending that still reset the flag would show up in the
  // check at the end.
  SENDS_PENDING = true;
  for (const auto& c : cases) {
    const auto r = call(c.cmd, c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_THAT(r.error, HasSubstr(c.argument)) << c.args;
    EXPECT_THAT(r.error, HasSubstr(c.detail)) << c.args;
  }
  // Every failure happens before any effect: no platform call, the flag unchanged, and no config
  // folder created.
  EXPECT_TRUE(p.calls.empty()) << "nothing of any command was carried out";
  EXPECT_TRUE(SENDS_PENDING);
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(Commands, ErrorTextsStayShortAndValidUtf8) {
  const std::string long_name(200, 'x');
  auto r = call("sync_tray", {{"count", long_name}, {"groups", json::array()}});
  // A 200-character value is cut, so the whole error stays under 200 bytes.
  EXPECT_LT(r.error.size(), 200u);
  // 39 ASCII characters followed by multi-byte ones put the cut inside a multi-byte sequence; the
  // error must still be valid UTF-8.
  r = call("sync_tray", {{"count", std::string(39, 'a') + "é€"}, {"groups", json::array()}});
  EXPECT_TRUE(is_valid_utf8(r.error)) << r.error;
}

TEST_F(Commands, ErrorTextsShowTheStartOfAnyValue) {
  json deep = 1;
  // 60 nested arrays and 100000 keys, both larger than what is shown in an error.
  for (int i = 0; i < 60; ++i) deep = json::array({deep});
  json wide = json::object();
  for (int i = 0; i < 100'000; ++i) wide["k" + std::to_string(i)] = i;
  const struct {
    json count;
    std::string shown;  // what follows "got " in the error
  } cases[] = {
      {json::array(), "[]"},
      {json::object(), "{}"},
      {{{"a", {1, "x", nullptr}}, {"b", false}}, R"({"a":[1,"x",null],"b":false})"},
      {json::array({json::array(), json::object(), 2.5}), "[[],{},2.5]"},
      {std::string(100, 'q'), "\"" + std::string(39, 'q') + "\u2026"},
      {deep, std::string(40, '[') + "\u2026"},
      {wide, R"({"k0":0,"k1":1,"k10":10,"k100":100,"k100)"
             "\u2026"},
      {json::array({std::string(100'000, 'z')}), "[\"" + std::string(38, 'z') + "\u2026"},
      {json::array({"tab\there"}), R"(["tab\there"])"},
  };
  for (const auto& c : cases) {
    // Checked directly: some of these are past what the router lets through.
    const auto checked = check_sync_tray({{"count", c.count}, {"groups", json::array()}});
    ASSERT_TRUE(std::holds_alternative<std::string>(checked));
    EXPECT_EQ(std::get<std::string>(checked),
              "invalid argument `count` of sync_tray: expected a whole number from 0 to 4294967295, got " + c.shown);
  }
}

TEST_F(Commands, UnknownCommandIsRefused) {
  const auto r = call("sync_trays", json::object());
  EXPECT_FALSE(r.ok);
  // The router names an unknown command in its error.
  EXPECT_EQ(r.error, "unknown command sync_trays");
}

TEST_F(Commands, SetSendsPending) {
  ASSERT_TRUE(call("set_sends_pending", {{"pending", true}}).ok);
  EXPECT_TRUE(SENDS_PENDING);
  ASSERT_TRUE(call("set_sends_pending", {{"pending", false}}).ok);
  EXPECT_FALSE(SENDS_PENDING);
}

TEST_F(Commands, SetAppearanceNormalizesAppliesAndStores) {
  const struct {
    const char* mode;
    const char* stored;
    const char* theme_call;
  } cases[] = {
      {"dark", "dark", "theme:dark"},     {"light", "light", "theme:light"}, {"system", "system", "theme:system"},
      {"DARK", "system", "theme:system"}, {"", "system", "theme:system"},    {"dark\n", "system", "theme:system"},
  };
  for (const auto& c : cases) {
    p.calls.clear();
    ASSERT_TRUE(call("set_appearance", {{"mode", c.mode}}).ok);
    // The normalized mode is what gets stored, and the first platform call applies the matching
    // theme, with "system" for anything that is not an exact match.
    EXPECT_EQ(read_text_file(config / "appearance"), c.stored) << c.mode;
    EXPECT_EQ(p.calls.at(0), c.theme_call) << c.mode;
  }
}

TEST_F(Commands, SetAppearanceWithoutAWritableFolderStillApplies) {
  // A plain file where the config parent folder should be, so the appearance file cannot be
  // written.
  std::ofstream(dir.path() / "cfg") << "a file where the folder should be";
  const auto r = call("set_appearance", {{"mode", "dark"}});
  EXPECT_TRUE(r.ok);
  // The command still succeeds and applies the dark background.
  EXPECT_EQ(p.window_bg, kDarkBackground);
}

TEST_F(Commands, SetTaskbarBadgeAcceptsAndIgnores) {
  // No argument, null, and valid 32×32 and 256×256 PNGs are all accepted without any platform
  // call.
  for (const json& args : {json::object(), json{{"png", nullptr}}, json{{"png", png_bytes::sized(32, 32).byte_list()}},
                           json{{"png", png_bytes::sized(256, 256).byte_list()}}})
    EXPECT_TRUE(call("set_taskbar_badge", args).ok) << args;
  EXPECT_TRUE(p.calls.empty());
}

TEST_F(Commands, QuitAppQuitsEvenWithSendsPending) {
  SENDS_PENDING = true;
  const auto r = call("quit_app", json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(QUITTING);
  // quit_app ignores pending sends, sets QUITTING and exits with status 0 as its only platform
  // call.
  EXPECT_THAT(p.calls, ElementsAre("exit:0"));
}
