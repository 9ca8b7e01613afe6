/*
 * Lets a page save files only to paths the member chose. The dialog|save facility records each
 * chosen path in picked_, and write() accepts a scheme request body only for a path in that set.
 * write() copies the body to disk on a detached thread and answers on the main loop. When
 * scripted_ is non-empty, paths come from scripted_save_path instead of a native dialog.
 */
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "core/launch_args.hpp"
#include "platform/gtk/facilities.hpp"
#include "platform/gtk/facility_args.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/scheme_response.hpp"

namespace quillmere::gtk {

void SavedFiles::register_with(IpcRouter& router) {
  router.add_facility("dialog|save", [this](const nlohmann::json& args, IpcReply reply) {
    if (!scripted_.empty()) {
      // Under automation only: answered as a member would, without a window to drive.
      const auto path = scripted_save_path(scripted_, text_arg(args, "defaultPath"));
      // Scripted paths are recorded too, so a later write() to them is accepted.
      if (path) picked_.insert(*path);
      return reply(IpcResult::success(path ? nlohmann::json(*path) : nlohmann::json(nullptr)));
    }
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Save", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const auto proposed = text_arg(args, "defaultPath");
    // Only the file name of the proposed path is used; its directory part is ignored.
    if (!proposed.empty())
      gtk_file_chooser_set_current_name(chooser, std::filesystem::path(proposed).filename().c_str());
    if (const auto filters = args.find("filters"); filters != args.end() && filters->is_array()) {
      for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
        if (const auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
          for (const auto& e : *exts)
            if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
      }
    }
    // Carries `this` and the reply into the C signal handler. The destroy-notify passed with it
    // deletes the Pending when the handler is released.
    struct Pending {
      SavedFiles* self;
      IpcReply reply;
    };
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          nlohmann::json path = nullptr;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
              p->self->picked_.insert(chosen);
              path = chosen;
              g_free(chosen);
            }
          }
          p->reply(IpcResult::success(path));
          // After answering, the reply is swapped for a no-op, so any further response signal
          // cannot answer the page twice.
          p->reply = [](IpcResult) {};
          // Drops the reference returned by gtk_file_chooser_native_new.
          g_object_unref(d);
        }),
        new Pending{this, std::move(reply)}, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

void SavedFiles::write(WebKitURISchemeRequest* request, const std::string& path) {
  // The match is exact on the string against paths picked in this process's dialogs.
  if (!picked_.contains(path)) return respond(request, 403, "only a path picked in the save dialog is writable");
  auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  // The extra reference keeps the request alive while the worker thread runs.
  auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  std::thread([held = std::move(held), body = std::move(body), path]() mutable {
    // Streamed to a temporary file beside the target, then moved over it.
    const auto tmp = path + ".part";
    bool ok = false;
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      char buffer[65536];
      ok = static_cast<bool>(out);
      // With no body stream the loop is skipped, and an empty file is written and moved into
      // place.
      while (ok && body) {
        const auto n = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) {
          // A negative read is an error and fails the save; 0 is the normal end of the body.
          ok = n == 0;
          break;
        }
        ok = static_cast<bool>(out.write(buffer, n));
      }
      ok = ok && static_cast<bool>(out.flush());
    }
    std::error_code ec;
    // The temporary file is renamed over the target only when every write and the flush succeeded.
    if (ok) std::filesystem::rename(tmp, path, ec);
    if (!ok || ec) std::filesystem::remove(tmp, ec);
    // The reference is released into the main-loop task, which answers the request and then drops
    // it there.
    run_on_main([request = held.release(), ok = ok && !ec] {
      respond(request, ok ? 200 : 500, ok ? "saved" : "could not write the file");
      g_object_unref(request);
    });
  }).detach();
}

}  // namespace quillmere::gtk
