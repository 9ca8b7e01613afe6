/*
 * Checks microphone_settings_command, which gives the gnome-control-center microphone command only
 * under a GNOME desktop. The desktop list is split on colons, and each entry must equal GNOME,
 * ignoring case, so GNOME-Classic:GNOME passes while GNOME-Flashback and GNOMEX do not. The lookup
 * through PATH must also return an absolute path; an empty, bare or relative answer gives no
 * command.
 */
#include "core/microphone_settings.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(MicrophoneSettings, OnlyGnomeSettingsOnGnomeFromAnAbsolutePath) {
  using Command = std::optional<std::vector<std::string>>;
  const Command gnome = std::vector<std::string>{"/usr/bin/gnome-control-center", "microphone"};
  const struct {
    const char* desktops;
    const char* found;  // what PATH answers for gnome-control-center
    Command command;
  } cases[] = {
      {"GNOME", "/usr/bin/gnome-control-center", gnome},
      {"ubuntu:GNOME", "/usr/bin/gnome-control-center", gnome},
      {"GNOME-Classic:GNOME", "/usr/bin/gnome-control-center", gnome},
      {"gnome", "/usr/bin/gnome-control-center", gnome},
      {"GNOME", "", std::nullopt},  // not installed
      {"GNOME", "gnome-control-center", std::nullopt},
      {"GNOME", "./bin/gnome-control-center", std::nullopt},
      {"", "/usr/bin/gnome-control-center", std::nullopt},  // no desktop: it would refuse to start
      {"KDE", "/usr/bin/gnome-control-center", std::nullopt},
      {"GNOME-Flashback", "/usr/bin/gnome-control-center", std::nullopt},
      {"XFCE:GNOMEX", "/usr/bin/gnome-control-center", std::nullopt},
      {":", "/usr/bin/gnome-control-center", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // The stub records every name it is asked for and gives the same answer to each.
    const auto find = [&](std::string_view name) {
      asked.emplace_back(name);
      return std::string(c.found);
    };
    EXPECT_EQ(microphone_settings_command(c.desktops, find), c.command) << c.desktops << " / " << c.found;
    // An empty record is accepted, so the desktop alone may settle the case; any lookup made must
    // be exactly one, for gnome-control-center.
    EXPECT_TRUE(asked.empty() || asked == std::vector<std::string>{"gnome-control-center"});
  }
}
