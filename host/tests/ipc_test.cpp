/*
 * Tests IpcRouter::dispatch. It takes one JSON message {"cmd","args"} from a named window and
 * refuses it unparsed when it is too large or nested too deeply. Otherwise it runs a registered
 * host command, or a "plugin:" facility only when that window and its arguments are allowed. The
 * fixture's handlers count calls and echo their arguments, and call() requires exactly one reply.
 * Refusal tests check both the start of the error text and that no handler ran.
 */
#include "core/ipc.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/text_file.hpp"

using namespace quillmere;

class Router : public ::testing::Test {
 protected:
  IpcRouter router;
  int handled = 0;

  void SetUp() override {
    // Echoing the arguments lets a test read them back from the result's value.
    auto count = [this](const nlohmann::json& args, IpcReply reply) {
      ++handled;
      reply(IpcResult::success(args));
    };
    // Only these four handlers exist. clipboard|write_image is not registered and is refused as
    // not available, while fs|read_file is refused as not allowed.
    router.add_command("set_sends_pending", count);
    router.add_facility("http|fetch", count);
    router.add_facility("opener|open_url", count);
    router.add_facility("app|version", count);
  }

  // Replies are counted so that a dispatch which answers twice or never shows up as a failure. A
  // missing reply turns into a failure result.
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

// The same facility can be allowed for "main" and refused for another window. http|fetch is
// refused for a private network address or a missing url, and opener|open_url is refused for file:
// URLs.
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
    // The check uses the start of the error only, since the message may carry more text after it.
    EXPECT_TRUE(r.error.starts_with(c.error)) << c.message << " -> " << r.error;
  }
  // Nothing may follow the call, not even after a zero byte.
  const std::string trailing[] = {
      std::string(R"({"cmd":"set_sends_pending","args":{"pending":true}})") + '\0' + "]]",
      std::string(R"({"cmd":"set_sends_pending","args":{"pending":true}})") + '\0',
      std::string(R"({"cmd":"set_sends_pending","args":{"pending":true}} x)"),
  };
  // Any text after the JSON value makes the call malformed, even when it follows a NUL byte. rfind
  // at position 0 returns 0 only for a prefix match.
  for (const auto& message : trailing) EXPECT_EQ(call("main", message).error.rfind("malformed host call", 0), 0u);
  EXPECT_EQ(handled, 0);
}

TEST_F(Router, AllowedFacilitiesRun) {
  EXPECT_TRUE(call("main", R"({"cmd":"plugin:http|fetch","args":{"url":"http://127.0.0.1:4010/api/users"}})").ok);
  EXPECT_TRUE(call("main", R"({"cmd":"plugin:opener|open_url","args":{"url":"mailto:a@b.c"}})").ok);
  EXPECT_TRUE(call("main", R"({"cmd":"plugin:app|version","args":null})").ok);
  EXPECT_EQ(handled, 3);
}

namespace {

// `{"cmd":"set_sends_pending","args":{"pending":true,"x":V}}` with V nested `levels` deep,
// so the whole call is `levels + 2` deep.
std::string nested_call(std::size_t levels, bool objects) {
  std::string inner;
  for (std::size_t i = 0; i < levels; ++i) inner += objects ? "{\"a\":" : "[";
  inner += "1";
  for (std::size_t i = 0; i < levels; ++i) inner += objects ? "}" : "]";
  return R"({"cmd":"set_sends_pending","args":{"pending":true,"x":)" + inner + "}}";
}

// A valid call of exactly `size` bytes, padded with a text argument.
std::string call_of_size(std::size_t size) {
  const std::string head = R"({"cmd":"set_sends_pending","args":{"pending":true,"pad":")", tail = "\"}}";
  // size must be at least the head and tail lengths together, or the subtraction wraps.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

}  // namespace

// The error texts give the bounds as 1048576 bytes and 64 levels. The depth scan skips brackets
// inside strings and honours escapes. Unmatched closers do not lower the depth. Unterminated text
// never exceeds the depth, so it reaches the parser and is refused as malformed.
TEST_F(Router, CallsPastTheSizeOrDepthBoundAreRefusedUnparsed) {
  const std::size_t deepest = kMaxPageCallDepth - 2;  // levels inside the call's own two
  const std::string brackets_in_text(100'000, '[');
  const struct {
    const char* what;
    std::string message;
    const char* error;  // nullptr: the call goes through
  } cases[] = {
      {"at the size bound", call_of_size(kMaxPageCallBytes), nullptr},
      {"one byte over", call_of_size(kMaxPageCallBytes + 1), "host call too large: more than 1048576 bytes"},
      {"far over", call_of_size(8 * kMaxPageCallBytes), "host call too large"},
      {"lists at the depth bound", nested_call(deepest, false), nullptr},
      {"lists one level over", nested_call(deepest + 1, false), "host call nested too deeply: more than 64 levels"},
      {"objects at the depth bound", nested_call(deepest, true), nullptr},
      {"objects one level over", nested_call(deepest + 1, true), "host call nested too deeply"},
      {"100,000 levels", nested_call(100'000, false), "host call nested too deeply"},
      {"100,000 object levels", nested_call(100'000, true), "host call nested too deeply"},
      {"brackets inside a text are not nesting",
       R"({"cmd":"set_sends_pending","args":{"pending":true,"x":")" + brackets_in_text + "\"}}", nullptr},
      {"an escaped quote does not end the text",
       R"({"cmd":"set_sends_pending","args":{"pending":true,"x":"\"{)" + brackets_in_text + "\"}}", nullptr},
      {"an escaped backslash does end it",
       R"({"cmd":"set_sends_pending","args":{"pending":true,"x":"\\")" + brackets_in_text,
       "host call nested too deeply"},
      {"stray closers do not buy depth", std::string(100, ']') + std::string(kMaxPageCallDepth + 1, '['),
       "host call nested too deeply"},
      {"unterminated deep text", "{\"cmd\":\"" + brackets_in_text, "malformed host call"},
  };
  // handled is reset for each case because every passing case must run its handler exactly once.
  for (const auto& c : cases) {
    handled = 0;
    const auto r = call("main", c.message);
    if (!c.error) {
      EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
      EXPECT_EQ(handled, 1) << c.what;
    } else {
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_TRUE(r.error.starts_with(c.error)) << c.what << " -> " << r.error;
      // Errors stay short, so the oversized message itself is never quoted back.
      EXPECT_LT(r.error.size(), 100u) << c.what;
      EXPECT_EQ(handled, 0) << c.what;
    }
  }
}

// Names and URLs quoted in refusals are cut short. With 199 bytes of "n" before two two-byte
// letters, a cut near 200 bytes would split a letter, so the error must stay valid UTF-8.
TEST_F(Router, RefusalsQuoteOnlyTheStartOfLongNamesAndAddresses) {
  const std::string long_name(100'000, 'n'), long_url = "http://192.168.0.1/" + std::string(100'000, 'p');
  for (const std::string& message : {
           R"({"cmd":")" + long_name + "\"}",
           R"({"cmd":"plugin:)" + long_name + "\"}",
           R"({"cmd":")" + long_name + R"(","args":[]})",
           R"({"cmd":"plugin:http|fetch","args":{"url":")" + long_url + "\"}}",
           // a multi-byte character across the cut stays whole
           R"({"cmd":")" + std::string(199, 'n') + "\u00e9\u00e9\"}",
       }) {
    const auto r = call("main", message);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.error.size(), 300u) << r.error.substr(0, 300);
    EXPECT_TRUE(is_valid_utf8(r.error)) << r.error;
  }
  EXPECT_EQ(handled, 0);
}
