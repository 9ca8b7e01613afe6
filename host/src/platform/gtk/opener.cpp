/*
 * Provides two IPC facilities. One opens a URL with GTK's handler on the given window. The other
 * starts the desktop's microphone settings program, picked by microphone_settings_command from
 * XDG_CURRENT_DESKTOP and the programs found on PATH.
 */
#include "core/microphone_settings.hpp"
#include "platform/gtk/facilities.hpp"
#include "platform/gtk/facility_args.hpp"

namespace quillmere::gtk {

// Opens an address of the opener list (checked by the router) with the desktop's handler.
void register_opener(IpcRouter& router, GtkWindow* window) {
  router.add_facility("opener|open_url", [window](const nlohmann::json& args, IpcReply reply) {
    const auto url = text_arg(args, "url");
    GError* error = nullptr;
    // The failure text prefers GTK's own error message and falls back to naming the URL.
    if (!gtk_show_uri_on_window(window, url.c_str(), GDK_CURRENT_TIME, &error)) {
      const std::string text = error ? error->message : "could not open " + url;
      g_clear_error(&error);
      return reply(IpcResult::failure(text));
    }
    reply(IpcResult::success());
  });

  // Answers whether the settings opened; the command is fixed, nothing from the page goes into it.
  router.add_facility("system-settings|open_microphone", [](const nlohmann::json&, IpcReply reply) {
    const auto command = microphone_settings();
    // A desktop with no known settings command is answered with success(false), not a failure, so
    // the page learns only that nothing opened.
    if (!command) return reply(IpcResult::success(false));
    std::vector<char*> argv;
    // The argv pointers borrow from the strings in `command`, which outlive the spawn call. The
    // const_cast is needed only because g_spawn_async takes a non-const array.
    for (const auto& arg : *command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    const bool started =
        g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &error);
    if (error) g_printerr("quillmere: could not open the microphone settings: %s\n", error->message);
    g_clear_error(&error);
    // A failed spawn is logged to stderr and still answered as success(false).
    reply(IpcResult::success(started));
  });
}

std::optional<std::vector<std::string>> microphone_settings() {
  // An unset XDG_CURRENT_DESKTOP is passed on as an empty string.
  const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
  return microphone_settings_command(desktops ? desktops : "", [](std::string_view name) {
    // The resolver gives the full path of `name` on PATH, or an empty string when it is not found.
    gchar* path = g_find_program_in_path(std::string(name).c_str());
    std::string found = path ? path : "";
    g_free(path);
    return found;
  });
}

}  // namespace quillmere::gtk
