/*
 * Tests parse_launch_args, which checks every argv entry against exact flags. Links are taken only
 * after argv[0], and test settings apply only alongside --automation. The file also tests
 * scripted_save_path, which answers a save dialog from a folder given on the command line. Finally
 * it tests service_override, which turns a service origin into JSON settings.
 */
#include "core/launch_args.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

// Only an exact byte match counts: case changes, "=1", a single dash and a trailing NUL are all
// rejected.
TEST(LaunchArgs, HiddenFlagAnywhereAndExactly) {
  const struct {
    std::vector<std::string> argv;
    bool hidden;
  } cases[] = {
      {{"quillmere"}, false},
      {{"quillmere", "--hidden"}, true},
      {{"quillmere", "x", "--hidden"}, true},
      {{"--hidden"}, true},  // the program path counts too
      {{"quillmere", "--HIDDEN"}, false},
      {{"quillmere", "--hidden=1"}, false},
      {{"quillmere", "-hidden"}, false},
      {{"quillmere", std::string("--hidden\0", 9)}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_launch_args(c.argv).hidden, c.hidden) << c.argv.back();
}

TEST(LaunchArgs, KeepsAppLinksInOrder) {
  const std::vector<std::string> argv{"quillmere",
                                      "quillmere://magic-link/consume?code=1&email=a%40b.c",
                                      "https://quillmere.com/x",
                                      "QUILLMERE://chat/4",
                                      "quillmere-app://main/",
                                      std::string("quillmere://bad\xff"),
                                      "--automation"};
  const auto args = parse_launch_args(argv);
  EXPECT_EQ(args.links,
            (std::vector<std::string>{"quillmere://magic-link/consume?code=1&email=a%40b.c", "QUILLMERE://chat/4"}));
  EXPECT_TRUE(args.automation);
  EXPECT_TRUE(parse_launch_args(std::vector<std::string>{"quillmere://chat/1"}).links.empty())
      << "argv[0] is the program, never a link";
}

TEST(LaunchArgs, TestSettingsOnlyUnderAutomation) {
  const std::vector<std::string> member{"quillmere",
                                        "--unique",
                                        "--service-origin=http://127.0.0.1:5000",
                                        "--http-stall-seconds=2",
                                        "--keep-storage",
                                        "--mock-capture",
                                        "--save-dialog=/tmp/saved"};
  const auto plain = parse_launch_args(member);
  EXPECT_FALSE(plain.unique);
  EXPECT_EQ(plain.service_origin, "");
  EXPECT_EQ(plain.http_stall_seconds, 0);
  EXPECT_FALSE(plain.keep_storage);
  EXPECT_FALSE(plain.mock_capture) << "a member's program records only from real devices";
  EXPECT_EQ(plain.save_dialog, "");

  auto driven = member;
  driven.push_back("--automation");
  const auto args = parse_launch_args(driven);
  EXPECT_TRUE(args.unique);
  EXPECT_EQ(args.service_origin, "http://127.0.0.1:5000");
  EXPECT_EQ(args.http_stall_seconds, 2);
  EXPECT_TRUE(args.keep_storage);
  EXPECT_TRUE(args.mock_capture);
  EXPECT_EQ(args.save_dialog, "/tmp/saved");
}

// The flag value is kept only when it is "cancel" or an absolute folder. Relative and empty values
// are dropped.
TEST(LaunchArgs, ScriptedSaveDialogKeepsOnlyTheProposedFileName) {
  const auto answer = [](const char* flag) {
    return parse_launch_args(std::vector<std::string>{"quillmere", "--automation", flag}).save_dialog;
  };
  EXPECT_EQ(answer("--save-dialog=cancel"), "cancel");
  EXPECT_EQ(answer("--save-dialog=relative/dir"), "");
  EXPECT_EQ(answer("--save-dialog="), "");

  struct Case {
    const char* proposed;
    std::optional<std::string> path;
  };
  // Only the last part of the proposed name is joined to the folder, so "../../etc/passwd" gives
  // "passwd". A name with no final file part gives nothing.
  const Case cases[] = {
      {"photo one.JPG", "/tmp/s/photo one.JPG"},
      {"../../etc/passwd", "/tmp/s/passwd"},
      {"/etc/passwd", "/tmp/s/passwd"},
      {"dir/", std::nullopt},
      {"a/..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scripted_save_path("/tmp/s", c.proposed), c.path) << c.proposed;
  // A trailing slash on the folder is not doubled. "cancel" or an empty folder answers no path.
  EXPECT_EQ(scripted_save_path("/tmp/s/", "x.png"), std::optional<std::string>("/tmp/s/x.png"));
  EXPECT_EQ(scripted_save_path("cancel", "x.png"), std::nullopt);
  EXPECT_EQ(scripted_save_path("", "x.png"), std::nullopt);
}

TEST(LaunchArgs, StallSecondsTakeOnlyASaneWholeNumber) {
  // Only plain digits from 0 to 3600 are accepted. A sign, a space, an exponent, trailing letters
  // or an overflowing number leave the value at 0.
  const std::pair<const char*, int> cases[] = {{"1", 1},
                                               {"3600", 3600},
                                               {"0", 0},
                                               {"-1", 0},
                                               {"3601", 0},
                                               {"2x", 0},
                                               {"", 0},
                                               {" 2", 0},
                                               {"+2", 0},
                                               {"1e2", 0},
                                               {"99999999999999999999", 0}};
  for (const auto& [value, expected] : cases) {
    const std::vector<std::string> argv{"quillmere", "--automation", std::string("--http-stall-seconds=") + value};
    EXPECT_EQ(parse_launch_args(argv).http_stall_seconds, expected) << value;
  }
}

TEST(LaunchArgs, ServiceOverride) {
  // apiBase keeps the origin as given, and the host, port and scheme are split out from it. https
  // without a port gets 443. The origin is refused when it is empty, has no scheme, uses a scheme
  // other than http or https, or has no host.
  const auto local = service_override("http://127.0.0.1:5000/");
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, (nlohmann::json{{"apiBase", "http://127.0.0.1:5000/"},
                                    {"reverbHost", "127.0.0.1"},
                                    {"reverbPort", 5000},
                                    {"reverbScheme", "http"}}));
  EXPECT_EQ(service_override("https://service.test")->at("reverbPort"), 443);
  for (const char* bad : {"", "127.0.0.1:5000", "ftp://x.test/", "javascript:alert(1)", "http://"})
    EXPECT_FALSE(service_override(bad)) << bad;
}
