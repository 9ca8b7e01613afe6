#include <gtk/gtk.h>

#include <string>

#include "core/png_header.hpp"
#include "platform/gtk/facilities.hpp"
#include "platform/gtk/png.hpp"
#include "platform/gtk/scheme_response.hpp"

namespace quillmere::gtk {
namespace {

constexpr std::size_t kMaxClipboardImage = 64u << 20;

// One copy at a time (main thread): each holds its bytes while they are read, and only the
// last would stay on the clipboard anyway.
bool copying = false;

}  // namespace

void copy_picture(WebKitURISchemeRequest* request) {
  if (copying) return respond(request, 429, "a picture is being copied already");
  copying = true;
  read_body(request, kMaxClipboardImage, [](WebKitURISchemeRequest* req, std::optional<std::string> png) {
    copying = false;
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

}  // namespace quillmere::gtk
