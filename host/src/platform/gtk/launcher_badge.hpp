#pragma once

#include <cstdint>
#include <optional>

namespace quillmere::gtk {

// Sends the program's count to docks through com.canonical.Unity.LauncherEntry;
// nullopt hides it.
bool send_launcher_count(std::optional<std::uint32_t> count);

}  // namespace quillmere::gtk
