#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace quillmere::gtk {

// Decodes PNG bytes; a new reference, or nullptr when they are not a PNG picture.
inline GdkPixbuf* pixbuf_from_png(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace quillmere::gtk
