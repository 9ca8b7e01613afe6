/*
 * Finds the per-user configuration folder from XDG_CONFIG_HOME or HOME and creates it on request.
 */
#include "core/config_dir.hpp"

#include <cstdlib>
#include <system_error>

#include "build_config.hpp"

namespace quillmere {

std::optional<std::filesystem::path> user_config_home() {
  // Only values starting with '/' count, so an empty or relative XDG_CONFIG_HOME falls back to
  // HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir() {
  const auto base = user_config_home();
  if (!base) return std::nullopt;
  return *base / build_config::kAppId;
}

bool ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The error from create_directories is not looked at; an existing directory still yields true.
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace quillmere
