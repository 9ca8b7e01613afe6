/*
 * Checks the redirect rules for HTTP requests. same_origin compares scheme, lower-cased host
 * without a trailing dot, and the effective port. headers_for_redirect removes credential headers
 * when a hop leaves its starting origin, and removes Content-Type when the body is dropped.
 * next_redirect decides whether a status is followed and with which method. Each call sees only
 * the list it is given, so a removed header never returns on a later hop.
 */
#include "core/redirects.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

struct OriginCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  const OriginCase cases[] = {
      {"https://a.example/x", "https://a.example/y?z", true},
      {"https://a.example/", "https://A.EXAMPLE./", true},
      {"https://a.example/", "https://a.example:443/", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/other", true},
      {"https://a.example/", "http://a.example/", false},
      {"https://a.example/", "https://a.example:8443/", false},
      {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
      {"https://a.example/", "https://b.a.example/", false},
      {"https://a.example/", "https://a.example.evil/", false},
      {"https://a.example/", "not a url", false},
      {"", "", false},
      {"mailto:x@a.example", "mailto:x@a.example", false},
  };
  // A malformed address on either side, two empty strings, or a scheme without a host such as
  // mailto gives false, even for identical strings.
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// Authorization, Cookie and Proxy-Authorization are matched without regard to case and kept only
// on the same origin. Another host, scheme or port, or an address that cannot be parsed, removes
// them. Dropping the body removes Content-Type whatever the origin, and the remaining headers keep
// their order.
TEST(RedirectHeaders, CredentialsStayWithTheirOrigin) {
  const std::vector<std::string> headers{
      "Authorization: Bearer t",  "authorization: Basic x", "Cookie: a=b", "PROXY-AUTHORIZATION: p", "Accept: */*",
      "Content-Type: text/plain", "X-Socket-ID: 1.2"};
  struct Case {
    const char* to;
    bool body_dropped;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"https://a.example/next", false, headers},
      {"https://b.example/next", false, {"Accept: */*", "Content-Type: text/plain", "X-Socket-ID: 1.2"}},
      {"http://a.example/next", false, {"Accept: */*", "Content-Type: text/plain", "X-Socket-ID: 1.2"}},
      {"https://a.example:444/", false, {"Accept: */*", "Content-Type: text/plain", "X-Socket-ID: 1.2"}},
      {"https://b.example/next", true, {"Accept: */*", "X-Socket-ID: 1.2"}},
      {"https://a.example/next",
       true,
       {"Authorization: Bearer t", "authorization: Basic x", "Cookie: a=b", "PROXY-AUTHORIZATION: p", "Accept: */*",
        "X-Socket-ID: 1.2"}},
      {"garbage", false, {"Accept: */*", "Content-Type: text/plain", "X-Socket-ID: 1.2"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(headers_for_redirect(headers, "https://a.example/start", c.to, c.body_dropped), c.kept) << c.to;
}

TEST(RedirectHeaders, OnceDroppedTheyStayDropped) {
  auto headers = headers_for_redirect({"Authorization: Bearer t"}, "https://a.example/", "https://b.example/", false);
  headers = headers_for_redirect(headers, "https://b.example/", "https://a.example/", false);
  EXPECT_TRUE(headers.empty());
}

// 301 and 302 turn a POST into GET, 303 turns anything but HEAD into GET, and 307 and 308 keep the
// method. A redirect that would need its body sent again is refused. Following also stops after
// kMaxRedirects hops, for targets not allowed, and for 200, 300 and 304.
TEST(NextRedirect, FollowsOnlyWhatCanBeFollowedSafely) {
  struct Case {
    long status;
    const char* method;
    bool has_body;
    int so_far;
    bool allowed;
    bool follow;
    const char* next_method;
  };
  const Case cases[] = {
      {302, "GET", false, 0, true, true, "GET"},
      {301, "HEAD", false, 0, true, true, "HEAD"},
      {303, "HEAD", false, 0, true, true, "HEAD"},
      {303, "POST", true, 0, true, true, "GET"},
      {303, "PUT", true, 0, true, true, "GET"},
      {302, "POST", true, 0, true, true, "GET"},
      {301, "POST", true, 0, true, true, "GET"},
      {302, "PUT", true, 0, true, false, "PUT"},  // the body would have to go again
      {307, "POST", true, 0, true, false, "POST"},
      {308, "PUT", true, 0, true, false, "PUT"},
      {307, "DELETE", false, 0, true, true, "DELETE"},
      {302, "GET", false, 0, false, false, ""},  // not on the address list
      {302, "GET", false, kMaxRedirects - 1, true, true, "GET"},
      {302, "GET", false, kMaxRedirects, true, false, ""},
      {200, "GET", false, 0, true, false, ""},
      {304, "GET", false, 0, true, false, ""},
      {300, "GET", false, 0, true, false, ""},
  };
  for (const auto& c : cases) {
    const auto step = next_redirect(c.status, c.method, c.has_body, c.so_far, c.allowed);
    EXPECT_EQ(step.follow, c.follow) << c.status << " " << c.method;
    if (step.follow) {
      EXPECT_EQ(step.method, c.next_method) << c.status << " " << c.method;
      // A followed redirect never resends the body: a changed method drops it, and a kept method
      // is followed only when there was none.
      EXPECT_FALSE(step.keep_body);
    }
  }
}

}  // namespace
}  // namespace quillmere
