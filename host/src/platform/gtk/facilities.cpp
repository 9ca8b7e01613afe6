#include "platform/gtk/facilities.hpp"

#include <libsoup/soup.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include "build_config.hpp"
#include "core/autostart.hpp"
#include "core/config_dir.hpp"
#include "core/permissions.hpp"
#include "core/text_file.hpp"
#include "platform/gtk/host.hpp"
#include "platform/gtk/png.hpp"
#include "platform/gtk/secrets.hpp"

namespace quillmere::gtk {
namespace {

constexpr std::size_t kMaxClipboardImage = 64u << 20;

std::string text_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads a request body to its end on a worker thread; `done` runs on the main loop.
void read_body(WebKitURISchemeRequest* request, std::size_t limit,
               std::function<void(WebKitURISchemeRequest*, std::optional<std::string>)> done) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  std::thread([request, body, limit, done = std::move(done)]() mutable {
    std::optional<std::string> data = std::string();
    char buffer[65536];
    while (body) {
      const auto n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      if (n < 0 || data->size() + static_cast<std::size_t>(n) > limit) {
        data.reset();
        break;
      }
      if (n == 0) break;
      data->append(buffer, static_cast<std::size_t>(n));
    }
    if (body) g_object_unref(body);
    struct Done {
      WebKitURISchemeRequest* request;
      std::optional<std::string> data;
      std::function<void(WebKitURISchemeRequest*, std::optional<std::string>)> fn;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          auto* d = static_cast<Done*>(p);
          d->fn(d->request, std::move(d->data));
          g_object_unref(d->request);
          return G_SOURCE_REMOVE;
        },
        new Done{request, std::move(data), std::move(done)}, +[](gpointer p) { delete static_cast<Done*>(p); });
  }).detach();
}

std::string executable_path() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("quillmere") : exe.string();
}

}  // namespace

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string_view body,
             const char* security_policy) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status == 200 ? "OK" : nullptr);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (security_policy) soup_message_headers_append(headers, "Content-Security-Policy", security_policy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void respond(WebKitURISchemeRequest* request, int status, const std::string& text) {
  respond(request, status, "text/plain; charset=utf-8", text);
}

namespace {

HttpProxy::Limits http_limits(const LaunchArgs& args) {
  HttpProxy::Limits limits;
  if (args.http_stall_seconds > 0) limits.stall = std::chrono::seconds(args.http_stall_seconds);
  return limits;
}

}  // namespace

Facilities::Facilities(Platform& platform, GtkWindow* window, WebKitWebView* view, const LaunchArgs& args)
    : platform_(platform), window_(window), view_(view), args_(args), http_(http_limits(args)) {}

void Facilities::register_with(IpcRouter& router) {
  auto constant = [&router](const char* op, nlohmann::json value) {
    router.add_facility(op, [value](const nlohmann::json&, IpcReply reply) { reply(IpcResult::success(value)); });
  };
  constant("app|name", build_config::kProductName);
  constant("app|version", build_config::kVersion);
  constant("app|identifier", build_config::kAppId);
  constant("app|framework_version", std::to_string(webkit_get_major_version()) + "." +
                                        std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version()));
  constant("app|bundle_type", "executable");
  constant("app|supports_multiple_windows", false);

  router.add_facility("deep-link|get_current", [this](const nlohmann::json&, IpcReply reply) {
    reply(IpcResult::success(args_.links.empty() ? nlohmann::json(nullptr) : nlohmann::json(args_.links)));
  });

  router.add_facility("opener|open_url", [this](const nlohmann::json& args, IpcReply reply) {
    const auto url = text_arg(args, "url");
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window_, url.c_str(), GDK_CURRENT_TIME, &error)) {
      const std::string text = error ? error->message : "could not open " + url;
      g_clear_error(&error);
      return reply(IpcResult::failure(text));
    }
    reply(IpcResult::success());
  });

  router.add_facility("notification|notify", [this](const nlohmann::json& args, IpcReply reply) {
    platform_.show_notification(text_arg(args, "title"), text_arg(args, "body"));
    reply(IpcResult::success());
  });

  router.add_facility("webview|set_webview_zoom", [this](const nlohmann::json& args, IpcReply reply) {
    const auto it = args.find("value");
    if (it == args.end() || !it->is_number() || it->get<double>() <= 0 || it->get<double>() > 5)
      return reply(IpcResult::failure("set_webview_zoom needs a value between 0 and 5"));
    webkit_web_view_set_zoom_level(view_, it->get<double>());
    reply(IpcResult::success());
  });

  // Find in page: one search at a time; a newer one answers the older with no matches.
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  auto found = +[](WebKitFindController*, guint matches, gpointer self) {
    auto* f = static_cast<Facilities*>(self);
    if (auto reply = std::exchange(f->pending_find_, nullptr)) reply(IpcResult::success({{"matches", matches}}));
  };
  auto not_found = +[](WebKitFindController*, gpointer self) {
    auto* f = static_cast<Facilities*>(self);
    if (auto reply = std::exchange(f->pending_find_, nullptr)) reply(IpcResult::success({{"matches", 0}}));
  };
  g_signal_connect(finder, "found-text", G_CALLBACK(found), this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(not_found), this);
  router.add_facility("webview|find", [this, finder](const nlohmann::json& args, IpcReply reply) {
    const auto text = text_arg(args, "text");
    if (text.empty()) return reply(IpcResult::failure("webview|find needs a text"));
    if (auto older = std::exchange(pending_find_, std::move(reply))) older(IpcResult::success({{"matches", 0}}));
    guint32 options = WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (!args.value("caseSensitive", false)) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    if (!args.value("forward", true)) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    const char* current = webkit_find_controller_get_search_text(finder);
    if (current && text == current && webkit_find_controller_get_options(finder) == options) {
      if (options & WEBKIT_FIND_OPTIONS_BACKWARDS) {
        webkit_find_controller_search_previous(finder);
      } else {
        webkit_find_controller_search_next(finder);
      }
    } else {
      webkit_find_controller_search(finder, text.c_str(), options, G_MAXUINT);
    }
  });
  router.add_facility("webview|find_finish", [this, finder](const nlohmann::json&, IpcReply reply) {
    if (auto older = std::exchange(pending_find_, nullptr)) older(IpcResult::success({{"matches", 0}}));
    webkit_find_controller_search_finish(finder);
    reply(IpcResult::success());
  });

  router.add_facility("autostart|is_enabled", [](const nlohmann::json&, IpcReply reply) {
    const auto file = autostart_file();
    const auto entry = file ? read_text_file(*file) : std::nullopt;
    reply(IpcResult::success(entry.has_value() && autostart_entry_enabled(*entry)));
  });
  router.add_facility("autostart|enable", [](const nlohmann::json&, IpcReply reply) {
    const auto file = autostart_file();
    if (!file || !ensure_dir(file->parent_path()) || !write_file_atomically(*file, autostart_entry(executable_path())))
      return reply(IpcResult::failure("could not write the login item"));
    reply(IpcResult::success());
  });
  router.add_facility("autostart|disable", [](const nlohmann::json&, IpcReply reply) {
    std::error_code ec;
    if (const auto file = autostart_file()) std::filesystem::remove(*file, ec);
    if (ec) return reply(IpcResult::failure("could not remove the login item: " + ec.message()));
    reply(IpcResult::success());
  });

  // Subscriptions live in the page; the host confirms them so the page knows it is heard.
  router.add_facility("event|listen", [this](const nlohmann::json& args, IpcReply reply) {
    if (text_arg(args, "event").empty()) return reply(IpcResult::failure("event|listen needs an event name"));
    reply(IpcResult::success(next_listener_++));
  });
  router.add_facility("event|unlisten", [](const nlohmann::json&, IpcReply reply) { reply(IpcResult::success()); });

  router.add_facility("http|fetch_cancel", [this](const nlohmann::json& args, IpcReply reply) {
    http_.cancel(text_arg(args, "rid"));
    reply(IpcResult::success());
  });

  router.add_facility("dialog|save", [this](const nlohmann::json& args, IpcReply reply) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Save", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const auto proposed = text_arg(args, "defaultPath");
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
    struct Pending {
      Facilities* self;
      IpcReply reply;
    };
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          nlohmann::json path = nullptr;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
              p->self->saved_paths_.insert(chosen);
              path = chosen;
              g_free(chosen);
            }
          }
          p->reply(IpcResult::success(path));
          p->reply = [](IpcResult) {};
          g_object_unref(d);
        }),
        new Pending{this, std::move(reply)}, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });

  register_secret_store(router);
}

void Facilities::serve(WebKitURISchemeRequest* request, const HostRoute& route) {
  const Grant grant = check_permission("main", route.operation);
  if (route.operation.empty() || !grant.allowed) return respond(request, 404, "not found");
  const auto arg = [&](const char* key) {
    const auto it = route.query.find(key);
    return it == route.query.end() ? std::string() : it->second;
  };
  if (route.operation == "http|fetch") {
    const auto url = arg("url");
    if (!http_address_allowed(url)) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s is not allowed", url.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto length = arg("length");
    http_.start(request, url, arg("rid"), length.empty() ? -1 : g_ascii_strtoll(length.c_str(), nullptr, 10),
                arg("body") == "stream");
  } else if (route.operation == "http|fetch_send") {
    std::optional<std::uint64_t> seq;
    if (const auto text = arg("seq"); !text.empty()) {
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc() || end != text.data() + text.size()) return respond(request, 400, "bad piece number");
      seq = n;
    }
    http_.push_body(request, arg("rid"), seq, arg("last") == "1");
  } else if (route.operation == "fs|write_file") {
    write_saved_file(request, arg("path"));
  } else {
    copy_image(request);
  }
}

void Facilities::write_saved_file(WebKitURISchemeRequest* request, const std::string& path) {
  if (!saved_paths_.contains(path)) return respond(request, 403, "only a path picked in the save dialog is writable");
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  std::thread([request, body, path] {
    // Streamed to a temporary file beside the target, then moved over it.
    const auto tmp = path + ".part";
    bool ok = false;
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      char buffer[65536];
      ok = static_cast<bool>(out);
      while (ok && body) {
        const auto n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) {
          ok = n == 0;
          break;
        }
        ok = static_cast<bool>(out.write(buffer, n));
      }
      ok = ok && static_cast<bool>(out.flush());
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(tmp, path, ec);
    if (!ok || ec) std::filesystem::remove(tmp, ec);
    if (body) g_object_unref(body);
    struct Done {
      WebKitURISchemeRequest* request;
      bool ok;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          auto* d = static_cast<Done*>(p);
          respond(d->request, d->ok ? 200 : 500, d->ok ? "saved" : "could not write the file");
          g_object_unref(d->request);
          return G_SOURCE_REMOVE;
        },
        new Done{request, ok && !ec}, +[](gpointer p) { delete static_cast<Done*>(p); });
  }).detach();
}

void Facilities::copy_image(WebKitURISchemeRequest* request) {
  read_body(request, kMaxClipboardImage, [](WebKitURISchemeRequest* req, std::optional<std::string> png) {
    if (!png || png->empty()) return respond(req, 413, "the picture is missing or too large");
    // The declared size decides before any decoding: a small file can declare gigabytes.
    const auto size = read_png_size(*png, kMaxClipboardPixels);
    if (const auto* error = std::get_if<std::string>(&size))
      return respond(req, error->starts_with("picture too large") ? 413 : 400, *error);
    // Decoded once to refuse a broken picture now, not at paste; the pixels go straight back.
    GdkPixbuf* pixbuf = pixbuf_from_png(*png, kMaxClipboardPixels);
    if (!pixbuf) return respond(req, 400, "not a PNG picture: it does not decode");
    g_object_unref(pixbuf);
    // The clipboard keeps the PNG bytes, not the pixels: a paste as PNG gets them as they
    // are, one in another format decodes them for that paste alone.
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_image_targets(list, 0, TRUE);
    int count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    auto* held = new std::string(std::move(*png));
    const bool owned = gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(count),
        +[](GtkClipboard*, GtkSelectionData* data, guint, gpointer bytes) {
          const auto& png = *static_cast<std::string*>(bytes);
          const GdkAtom target = gtk_selection_data_get_target(data);
          if (target == gdk_atom_intern_static_string("image/png")) {
            gtk_selection_data_set(data, target, 8, reinterpret_cast<const guchar*>(png.data()),
                                   static_cast<gint>(png.size()));
          } else if (GdkPixbuf* pixels = pixbuf_from_png(png, kMaxClipboardPixels)) {
            gtk_selection_data_set_pixbuf(data, pixels);
            g_object_unref(pixels);
          }
        },
        +[](GtkClipboard*, gpointer bytes) { delete static_cast<std::string*>(bytes); }, held);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!owned) {
      delete held;
      return respond(req, 500, "the clipboard could not be taken");
    }
    respond(req, 200, "copied");
  });
}

void Host::register_facilities() {
  facilities_ = std::make_shared<Facilities>(*this, window_, webview_, args_);
  facilities_->register_with(router_);
}

void Host::receive_links(const std::vector<std::string>& links) {
  emit_event("deep-link", nlohmann::json(links).dump());
}

}  // namespace quillmere::gtk
