/*
 * Registers three IPC facilities that read, write and remove an XDG autostart entry file whose
 * location comes from autostart_file(). That location may be absent, and each facility handles
 * that case on its own. Enabling writes an entry that names the running executable.
 */
#include <filesystem>
#include <string>

#include "core/autostart.hpp"
#include "core/config_dir.hpp"
#include "core/text_file.hpp"
#include "platform/gtk/facilities.hpp"

namespace quillmere::gtk {
namespace {

std::string executable_path() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the entry falls back to the bare program name.
  return ec ? std::string("quillmere") : exe.string();
}

}  // namespace

// Launch at login as an XDG autostart entry that starts the program in the tray.
void register_login_item(IpcRouter& router) {
  router.add_facility("autostart|is_enabled", [](const nlohmann::json&, IpcReply reply) {
    const auto file = autostart_file();
    const auto entry = file ? read_text_file(*file) : std::nullopt;
    // A missing location or an unreadable file counts as disabled. An existing file also has to
    // pass autostart_entry_enabled on its text.
    reply(IpcResult::success(entry.has_value() && autostart_entry_enabled(*entry)));
  });
  router.add_facility("autostart|enable", [](const nlohmann::json&, IpcReply reply) {
    const auto file = autostart_file();
    // The short-circuit order matters: the parent directory is created before the atomic write,
    // and a failure at any step gives the same failure reply.
    if (!file || !ensure_dir(file->parent_path()) || !write_file_atomically(*file, autostart_entry(executable_path())))
      return reply(IpcResult::failure("could not write the login item"));
    reply(IpcResult::success());
  });
  router.add_facility("autostart|disable", [](const nlohmann::json&, IpcReply reply) {
    std::error_code ec;
    // With no location nothing is removed and the reply is success. Removing a file that is
    // already gone sets no error, so disabling twice also succeeds.
    if (const auto file = autostart_file()) std::filesystem::remove(*file, ec);
    if (ec) return reply(IpcResult::failure("could not remove the login item: " + ec.message()));
    reply(IpcResult::success());
  });
}

}  // namespace quillmere::gtk
