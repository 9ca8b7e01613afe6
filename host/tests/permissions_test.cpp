/*
 * Checks the host's access rules. They cover which HTTP addresses the page may fetch, which
 * addresses it may hand to the system opener, which window may call which operation, how URLs are
 * split for these checks, and when media capture is granted. Operations are two names joined by
 * one bar and checked together with the window label. Some grants carry a scope, http or opener,
 * matching the two address lists. The address tests rely on the URL parser lower-casing scheme and
 * host, dropping one trailing dot and filling in the default port.
 */
#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include "core/url.hpp"

using namespace quillmere;

namespace {

// The service origin comes first, then domain suffixes; the cases below show that each suffix
// covers itself and any of its subdomains.
const AddressRules kRules{
    "https://app.quillmere.com",
    {"quillmere.com", "realtime.example", "amazonaws.com", "r2.cloudflarestorage.com", "digitaloceanspaces.com",
     "cloudfront.net"},
};

}  // namespace

TEST(HttpAddressList, TrickyAddresses) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://app.quillmere.com/api/users", true},
      {"https://quillmere.com/api", true},
      {"https://cdn.eu.quillmere.com/x.png", true},
      {"https://bucket.s3.eu-west-2.amazonaws.com/k?X-Amz-Signature=1", true},
      {"https://abc.r2.cloudflarestorage.com/k", true},
      {"https://d1.cloudfront.net/v.mp4", true},
      {"https://ws.realtime.example/app/key", true},
      {"HTTPS://APP.QUILLMERE.COM/API", true},  // upper case
      {"https://quillmere.com./api", true},     // trailing dot is the same name
      {"https://quillmere.com:443/api", true},
      {"https://quillmere.com..", false},
      {"https://quillmere.com:8443/api", false},   // other ports are other services
      {"https://evilquillmere.com/", false},       // look-alike
      {"https://quillmere.com.evil.com/", false},  // look-alike
      {"https://quillmere.co/", false},
      {"https://amazonaws.com.attacker.net/", false},
      {"https://quillmere.com@evil.com/", false},  // userinfo: the host is evil.com
      {"https://user:pw@quillmere.com/", true},    // the host is what counts
      {"https://quillmere.com\\@evil.com/", false},
      {"https://quill%6dere.com/", false},
      {"http://quillmere.com/api", false},  // plain HTTP only on loopback
      {"http://localhost:4010/api", true},
      {"http://LOCALHOST/api", true},
      {"http://localhost./api", true},
      {"http://127.0.0.1:4010/api", true},
      {"http://127.0.0.1:65535/", true},
      {"http://127.0.0.1:65536/", false},
      {"http://127.0.0.2/", false},
      {"http://0x7f.0.0.1/", false},
      {"http://[::1]/", false},
      {"http://192.168.1.10/", false},
      {"http://localhost.evil.com/", false},
      {"https://localhost/", false},
      {"ftp://quillmere.com/", false},
      {"wss://quillmere.com/", false},
      {"file:///etc/passwd", false},
      {"//quillmere.com/x", false},
      {"quillmere.com", false},
      {"https:///quillmere.com", false},
      {"https://quillmere.com /x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http_address_allowed(c.url, kRules), c.allowed) << c.url;
}

// A service origin with its own port allows that exact host and port only. It does not act as a
// suffix for subdomains, and an empty suffix list adds nothing.
TEST(HttpAddressList, ServiceOriginWithItsOwnPort) {
  const AddressRules rules{"https://service.test:8443", {}};
  EXPECT_TRUE(http_address_allowed("https://service.test:8443/api", rules));
  EXPECT_FALSE(http_address_allowed("https://service.test/api", rules));
  EXPECT_FALSE(http_address_allowed("https://a.service.test:8443/api", rules));
}

// The opener accepts only mailto, tel, http and https, ignoring the case of the scheme as MAILTO
// shows; http and https also need the // form, so https:relative fails.
TEST(OpenerAddressList, SchemesOnly) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:help@quillmere.com", true},
      {"MAILTO:help@quillmere.com", true},
      {"tel:+441234567890", true},
      {"https://partner.example/x", true},
      {"http://partner.example/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:relative", false},
      {"smb://server/share", false},
      {"/etc/passwd", false},
      {"x-apple.systempreferences:com.apple", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_address_allowed(c.url), c.allowed) << c.url;
}

// check_permission allows only the window labelled exactly main, so Main and an empty label fail.
// It allows only operations on a fixed list, and the name must be two non-empty parts around a
// single bar.
TEST(Permissions, OnlyTheMainWindowAndOnlyListedOperations) {
  const struct {
    const char* window;
    const char* op;
    bool allowed;
    Scope scope;
  } cases[] = {
      {"main", "http|fetch", true, Scope::http},
      {"main", "opener|open_url", true, Scope::opener},
      {"main", "clipboard|write_image", true, Scope::none},
      {"main", "dialog|save", true, Scope::none},
      {"main", "fs|write_file", true, Scope::none},
      {"main", "fs|download", true, Scope::none},
      {"settings", "fs|download", false, Scope::none},
      {"main", "window|set_title", true, Scope::none},
      {"main", "autostart|is_enabled", true, Scope::none},
      {"main", "webview|find", true, Scope::none},
      {"main", "secret-store|get", true, Scope::none},
      {"main", "fs|read_file", false, Scope::none},
      {"main", "fs|read_text_file", false, Scope::none},
      {"main", "dialog|open", false, Scope::none},
      {"main", "dialog|message", false, Scope::none},
      {"main", "clipboard|read_text", false, Scope::none},
      {"main", "clipboard|write_text", false, Scope::none},
      {"main", "window|show", false, Scope::none},
      {"main", "window|hide", false, Scope::none},
      {"main", "window|close", false, Scope::none},
      {"main", "window|set_position", false, Scope::none},
      {"main", "window|create", false, Scope::none},
      {"main", "shell|execute", false, Scope::none},
      {"main", "http", false, Scope::none},
      {"main", "|fetch", false, Scope::none},
      {"main", "http|fetch|x", false, Scope::none},
      {"other", "http|fetch", false, Scope::none},
      {"", "app|version", false, Scope::none},
      {"Main", "app|version", false, Scope::none},
  };
  for (const auto& c : cases) {
    const auto grant = check_permission(c.window, c.op);
    EXPECT_EQ(grant.allowed, c.allowed) << c.window << " " << c.op;
    // Scope is compared only for grants, so denied cases leave it unchecked.
    if (c.allowed) {
      EXPECT_EQ(grant.scope, c.scope) << c.op;
    }
  }
}

// parse_url lower-cases scheme and host, drops the trailing dot, flags the userinfo and keeps
// path, query and fragment together in rest. When no port is written it gives 443 for https. A
// custom scheme still yields its authority as host. A space in the host, a negative port or a
// scheme starting with a digit gives nothing.
TEST(Url, PartsForAddressChecks) {
  const auto u = parse_url("HTTPS://User@Example.COM.:8080/a/b?c#d");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->has_userinfo);
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(u->rest, "/a/b?c#d");
  EXPECT_EQ(parse_url("https://example.com")->port, 443);
  EXPECT_EQ(parse_url("quillmere://magic-link/consume?code=1")->host, "magic-link");
  EXPECT_FALSE(parse_url("https://exa mple.com/"));
  EXPECT_FALSE(parse_url("https://example.com:-1/"));
  EXPECT_FALSE(parse_url("1https://example.com"));
}

// Capture is granted only for a request for audio alone. The document must be on exactly the
// origin app_origin returns, followed by nothing or by a path, query or fragment. Any other host
// or look-alike, userinfo, port, trailing dot, backslash, missing slashes, other scheme, nested
// blob URL or trailing newline denies it.
TEST(CapturePermission, MicrophoneOnlyForThePackedClient) {
  const CaptureAsk mic{.audio = true}, camera{.video = true}, both{.audio = true, .video = true},
      screen{.display = true}, screen_sound{.audio = true, .display = true}, nothing{};
  const struct {
    const char* document;
    CaptureAsk ask;
    bool granted;
  } cases[] = {
      {"quillmere-app://main/index.html", mic, true},
      {"quillmere-app://main/chat/4?x=1#y", mic, true},
      {"quillmere-app://main", mic, true},
      {"quillmere-app://main/index.html", camera, false},
      {"quillmere-app://main/index.html", both, false},
      {"quillmere-app://main/index.html", screen, false},
      {"quillmere-app://main/index.html", screen_sound, false},
      {"quillmere-app://main/index.html", nothing, false},
      // other origins, look-alikes included
      {"quillmere-app://other/index.html", mic, false},
      {"quillmere-app://main.evil/index.html", mic, false},
      {"quillmere-app://mainx/", mic, false},
      {"quillmere-app://main./", mic, false},
      {"quillmere-app://main:8080/", mic, false},
      {"quillmere-app://evil@main/", mic, false},
      {"quillmere-app://main@evil/", mic, false},
      {"quillmere-app://main\\evil/", mic, false},
      {"quillmere-app:main/index.html", mic, false},
      {"quillmere-app:///main/", mic, false},
      {"https://quillmere.com/", mic, false},
      {"http://localhost:5173/", mic, false},
      {"about:blank", mic, false},
      {"file:///index.html", mic, false},
      {"data:text/html,x", mic, false},
      {"blob:quillmere-app://main/1234", mic, false},
      {"", mic, false},
      {"quillmere-app://main/\n", mic, false},
  };
  for (const auto& c : cases) EXPECT_EQ(grant_capture(c.document, c.ask), c.granted) << c.document;
  EXPECT_EQ(app_origin(), "quillmere-app://main");
  // The third argument sets the origin compared against; an empty one matches no document.
  EXPECT_FALSE(grant_capture("quillmere-app://main/", mic, "")) << "no origin grants nothing";
}

// Opening the microphone settings is an operation of its own, granted to main only; the broader
// system-settings|open is not on the list.
TEST(CapturePermission, MicrophoneSettingsFacilityIsGrantedToMainOnly) {
  EXPECT_TRUE(check_permission("main", "system-settings|open_microphone").allowed);
  EXPECT_FALSE(check_permission("other", "system-settings|open_microphone").allowed);
  EXPECT_FALSE(check_permission("main", "system-settings|open").allowed);
}
