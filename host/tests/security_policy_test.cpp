/*
 * Checks the Content-Security-Policy text built by content_security_policy. The policy is split
 * back into directives, and each directive's sources are compared exactly, first for a build with
 * script digests and then for one that adds loopback sources. script_digest is pinned to fixed
 * outputs for two inputs.
 */
#include "core/security_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace quillmere;

namespace {

// Splits a policy on ';' into a map from directive name to the text after its first space, with
// leading spaces stripped first, so "a b; c d" gives {a: "b", c: "d"}. A part with no space maps
// the whole part to itself, because npos + 1 wraps to 0. A repeated name keeps only its last
// value.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::stringstream in(policy);
  std::string part;
  while (std::getline(in, part, ';')) {
    part.erase(0, part.find_first_not_of(' '));
    const auto space = part.find(' ');
    out[part.substr(0, space)] = part.substr(space + 1);
  }
  return out;
}

}  // namespace

TEST(SecurityPolicy, Directives) {
  const std::string digests[] = {"sha256-abc=", "sha256-def="};
  // Each digest is quoted and appended to script-src in the order given.
  const auto d = directives(content_security_policy(digests));
  EXPECT_EQ(d.at("default-src"), "'self'");
  EXPECT_EQ(d.at("script-src"), "'self' 'sha256-abc=' 'sha256-def='");
  EXPECT_EQ(d.at("style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(d.at("img-src"), "'self' data: blob: https:");
  EXPECT_EQ(d.at("media-src"), "'self' blob: https:");
  EXPECT_EQ(d.at("font-src"), "'self'");
  EXPECT_EQ(d.at("connect-src"), "'self' https: wss:");
  EXPECT_EQ(d.at("frame-src"), "'none'");
  EXPECT_EQ(d.at("object-src"), "'none'");
  // Exactly nine, so an extra directive fails here even when the nine above match.
  EXPECT_EQ(d.size(), 9u);
}

TEST(SecurityPolicy, DevelopmentBuildsMayReachALoopbackService) {
  // The second argument is appended to connect-src, and the third to both img-src and media-src,
  // each after the fixed sources.
  const auto d = directives(
      content_security_policy({}, "ws://127.0.0.1:* ws://localhost:*", "http://127.0.0.1:* http://localhost:*"));
  EXPECT_EQ(d.at("connect-src"), "'self' https: wss: ws://127.0.0.1:* ws://localhost:*");
  EXPECT_EQ(d.at("img-src"), "'self' data: blob: https: http://127.0.0.1:* http://localhost:*");
  EXPECT_EQ(d.at("media-src"), "'self' blob: https: http://127.0.0.1:* http://localhost:*");
  // Scripts never: a development build still runs only its own.
  EXPECT_EQ(d.at("script-src"), "'self'");
  EXPECT_EQ(d.at("default-src"), "'self'");
}

TEST(SecurityPolicy, ScriptDigestIsSha256Base64) {
  EXPECT_EQ(script_digest(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(script_digest("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}
