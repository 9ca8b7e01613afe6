#include "core/ipc.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace quillmere;

class Router : public ::testing::Test {
 protected:
  IpcRouter router;
  int handled = 0;

  void SetUp() override {
    auto count = [this](const nlohmann::json& args, IpcReply reply) {
      ++handled;
      reply(IpcResult::success(args));
    };
    router.add_command("set_sends_pending", count);
    router.add_facility("http|fetch", count);
    router.add_facility("opener|open_url", count);
    router.add_facility("app|version", count);
  }

  IpcResult call(std::string_view window, std::string_view message) {
    std::optional<IpcResult> out;
    int replies = 0;
    router.dispatch(window, message, [&](IpcResult r) {
      ++replies;
      out = std::move(r);
    });
    EXPECT_EQ(replies, 1) << message;
    return out.value_or(IpcResult::failure("no reply"));
  }
};

TEST_F(Router, HostCommandsAreAlwaysCallable) {
  const auto r = call("main", R"({"cmd":"set_sends_pending","args":{"pending":true}})");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["pending"], true);
}

TEST_F(Router, RefusalsNameTheProblemAndRunNothing) {
  const struct {
    const char* window;
    const char* message;
    const char* error;
  } cases[] = {
      {"main", R"({"cmd":"nope"})", "unknown command nope"},
      {"main", R"({"cmd":"plugin:fs|read_file","args":{"path":"/etc/passwd"}})", "fs|read_file not allowed"},
      {"main", R"({"cmd":"plugin:window|create"})", "window|create not allowed"},
      {"other", R"({"cmd":"plugin:app|version"})", "app|version not allowed"},
      {"main", R"({"cmd":"plugin:http|fetch","args":{"url":"http://192.168.0.1/"}})",
       "http|fetch not allowed for http://192.168.0.1/"},
      {"main", R"({"cmd":"plugin:http|fetch","args":{}})", "http|fetch not allowed for "},
      {"main", R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})",
       "opener|open_url not allowed for file:///etc/passwd"},
      {"main", R"({"cmd":"plugin:clipboard|write_image"})", "clipboard|write_image is not available"},
      {"main", R"({"cmd":"set_sends_pending","args":[true]})", "arguments of set_sends_pending must be an object"},
      {"main", R"(["set_sends_pending"])", "malformed host call"},
      {"main", R"({"cmd":5})", "malformed host call"},
      {"main", "{not json", "malformed host call"},
  };
  for (const auto& c : cases) {
    const auto r = call(c.window, c.message);
    EXPECT_FALSE(r.ok) << c.message;
    EXPECT_TRUE(r.error.starts_with(c.error)) << c.message << " -> " << r.error;
  }
  EXPECT_EQ(handled, 0);
}

TEST_F(Router, AllowedFacilitiesRun) {
  EXPECT_TRUE(call("main", R"({"cmd":"plugin:http|fetch","args":{"url":"http://127.0.0.1:4010/api/users"}})").ok);
  EXPECT_TRUE(call("main", R"({"cmd":"plugin:opener|open_url","args":{"url":"mailto:a@b.c"}})").ok);
  EXPECT_TRUE(call("main", R"({"cmd":"plugin:app|version","args":null})").ok);
  EXPECT_EQ(handled, 3);
}
