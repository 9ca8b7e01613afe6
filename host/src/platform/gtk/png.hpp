#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string_view>
#include <variant>

#include "core/png_header.hpp"

namespace quillmere::gtk {

// Decodes PNG bytes that declare at most `max_pixels`; a new reference, or nullptr when
// they are not a PNG picture or declare more. The size is read from the header before the
// decoder sees anything, and again when the decoder announces it (size-prepared), where a
// requested size of 0 × 0 makes it stop before it allocates the pixels.
inline GdkPixbuf* pixbuf_from_png(std::string_view png, std::uint64_t max_pixels = kMaxIconPixels) {
  if (!std::holds_alternative<PngSize>(read_png_size(png, max_pixels))) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  struct Announced {
    std::uint64_t max_pixels;
    bool too_large = false;
  } announced{max_pixels};
  g_signal_connect(
      loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer data) {
        auto* a = static_cast<Announced*>(data);
        a->too_large = width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > a->max_pixels;
        if (a->too_large) gdk_pixbuf_loader_set_size(self, 0, 0);
      }),
      &announced);
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed && !announced.too_large ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace quillmere::gtk
