/*
 * Shows a tray icon over D-Bus as a StatusNotifierItem with a dbusmenu menu, falls back to a
 * GtkStatusIcon when no watcher accepts it, and reports when the outcome is known. build decodes
 * the picture, writes the symbolic SVG, exports the item object, claims a bus name and watches for
 * the watcher's name. The watcher's appearance starts registration with retries, and the final
 * answer stops or starts the fallback. A generation counter, bumped on every watcher change, makes
 * answers to calls made for an earlier watcher drop out. settle runs the queued when_settled
 * callbacks once: when the icon is shown, when nothing can show it, or when the timer expires.
 */
#include "platform/gtk/tray.hpp"

#include <gdk/gdkx.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "build_config.hpp"
#include "core/flags.hpp"
#include "core/text_file.hpp"
#include "platform/gtk/png.hpp"

// The packaged tray pictures, linked in by tray_icon.S.
extern "C" const unsigned char quillmere_tray_png[];
// Each picture's size is its end symbol minus its start symbol.
extern "C" const unsigned char quillmere_tray_png_end[];
extern "C" const unsigned char quillmere_tray_svg[];
extern "C" const unsigned char quillmere_tray_svg_end[];

namespace quillmere::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Upper bound on how long when_settled callers wait when neither the watcher nor an XEmbed tray
// decides.
constexpr std::chrono::milliseconds kSettleTimeout{2000};
constexpr unsigned kRegisterAttempts = 5;
// The delay grows with each failure: after attempts 1 to 4 fail, the waits are 200, 400, 600 and
// 800 ms. A fifth failure is final.
constexpr std::chrono::milliseconds kRetryDelay{200};
// Key under which each menu object carries a copy of its entry id; the copy is freed with the
// object.
constexpr const char* kIdKey = "quillmere-menu-id";

// A registration call in flight; answers from an earlier watcher are dropped.
struct PendingRegistration {
  StatusTray* tray;
  // The tray's generation_ when the call was made; on_registered acts only if it still matches.
  unsigned generation;
};

// The property names here must match the names on_get_property answers, and the methods are the
// ones on_method_call receives.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed once and kept for the process; if parsing fails, null is returned for every call.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

GdkPixbuf* decode_packaged_icon() {
  const auto size = static_cast<std::size_t>(quillmere_tray_png_end - quillmere_tray_png);
  // Decoding is bounded by kMaxIconPixels; null means the packaged data could not be used and
  // build falls back to the window icon.
  return pixbuf_from_png({reinterpret_cast<const char*>(quillmere_tray_png), size}, kMaxIconPixels);
}

// Writes the symbolic icon into an icon theme folder of the program's own, where panels
// that recolour symbolic icons find it by name; answers the folder, or nothing when it
// cannot be written (the item then offers its pixmap alone).
std::optional<std::string> install_symbolic_icon(const std::string& name) {
  const std::filesystem::path cache = g_get_user_cache_dir();
  // A relative cache directory is refused so that nothing is written relative to the working
  // directory.
  if (!cache.is_absolute()) return std::nullopt;
  // The SVG goes to <cache>/<app id>/icons/hicolor/symbolic/apps/<name>.svg, and the folder
  // returned for IconThemePath is <cache>/<app id>/icons.
  const auto theme = cache / build_config::kAppId / "icons";
  const std::string_view svg(reinterpret_cast<const char*>(quillmere_tray_svg),
                             static_cast<std::size_t>(quillmere_tray_svg_end - quillmere_tray_svg));
  if (!write_file_if_changed(theme / "hicolor" / "symbolic" / "apps" / (name + ".svg"), svg)) {
    std::fprintf(stderr, "quillmere: the tray's symbolic icon could not be written under %s\n", theme.c_str());
    return std::nullopt;
  }
  return theme.string();
}

// StatusNotifierItem pictures are ARGB32 in network byte order, not premultiplied.
GVariant* to_pixmap(GdkPixbuf* source) {
  // A pixbuf without alpha has 3 bytes per pixel; adding alpha makes every pixel 4 bytes, which
  // the x * 4 below relies on. Either branch gives a reference of our own, released at the end.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_has_alpha(source) ? g_object_ref(source) : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(width * height * 4));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are addressed by rowstride, which may exceed width * 4. Pixbuf data is RGBA and not
      // premultiplied, so only the order changes: bytes 10,20,30,255 become 255,10,20,30.
      const guchar* p = pixels + y * stride + x * 4;
      const guchar px[4] = {p[3], p[0], p[1], p[2]};
      g_byte_array_append(argb, px, 4);
    }
  }
  GBytes* bytes = g_byte_array_free_to_bytes(argb);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // The new variant holds its own reference to the bytes, so the local one is dropped right after.
  g_variant_builder_add(&list, "(ii@ay)", width, height,
                        g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
  g_bytes_unref(bytes);
  g_object_unref(pixbuf);
  // Sinking makes the floating result a full reference, kept in pixmap_ until the destructor;
  // on_get_property hands out extra references to it.
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

// dbusmenu labels take "_" as a mnemonic marker; names are shown as they are.
std::string menu_label(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace

StatusTray::StatusTray(Handlers handlers) : handlers_(std::move(handlers)) {}

// Releases what build acquired: the name watch, the exported object, the menu server, the fallback
// icon and menu, then the pictures and the connection.
StatusTray::~StatusTray() {
  ++generation_;
  if (watch_) g_bus_unwatch_name(watch_);
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  if (menu_server_) g_object_unref(menu_server_);
  stop_fallback();
  if (pixmap_) g_variant_unref(pixmap_);
  if (icon_) g_object_unref(icon_);
  if (connection_) g_object_unref(connection_);
}

// Every early return calls settle, so when_settled callers do not wait out the timer for a tray
// that cannot appear.
TrayBuild StatusTray::build(const TrayMenu& menu, std::string_view tooltip, GdkPixbuf* fallback_icon) {
  TrayBuild result;
  // The packaged picture is preferred and the window icon is referenced only if it fails. With
  // neither, icon_ stays null: there is no pixmap, no watch and no fallback.
  icon_ = decode_packaged_icon();
  if (icon_) {
    result.image = TrayImage::packaged;
  } else if (fallback_icon) {
    icon_ = GDK_PIXBUF(g_object_ref(fallback_icon));
    result.image = TrayImage::window_icon;
  }
  if (icon_) pixmap_ = to_pixmap(icon_);
  const std::string symbolic = std::string(build_config::kAppId) + "-symbolic";
  // Without a written SVG, IconName and IconThemePath stay empty and hosts use the pixmap.
  if (auto theme = install_symbolic_icon(symbolic)) {
    icon_name_ = symbolic;
    icon_theme_path_ = std::move(*theme);
  }
  tooltip_ = tooltip;

  GError* error = nullptr;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection_) {
    // Static so the table outlives the registration; there is no setter, so every property is
    // read-only.
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(connection_, kItemPath, item_interface(), &vtable, this, nullptr, &error);
  }
  if (!registration_) {
    // error->message is read before g_clear_error releases the error.
    result.error = error ? error->message : "the item could not be exported";
    g_clear_error(&error);
    settle();
    return result;
  }
  result.built = true;

  // The server exists only after the item is exported, so set_menu answers false before this
  // point.
  menu_server_ = dbusmenu_server_new(kMenuPath);
  set_menu(menu);

  // A name of the conventional form; trays that only know item names find it by that.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // Flag 4 asks D-Bus not to queue, so the call answers at once. Only a reply of 1 (primary owner)
  // keeps the name. Any other reply, or a failed call leaving 0, falls back to the connection's
  // unique name.
  GVariant* owned =
      g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  guint32 reply = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
  }
  if (reply != 1) bus_name_ = g_dbus_connection_get_unique_name(connection_);

  if (!icon_) {
    settle();  // never ready without a picture
    return result;
  }
  // GIO calls one of the two handlers soon after the watch starts: appeared if a watcher owns the
  // name, vanished if none does, which starts the fallback right away.
  watch_ = g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                          on_watcher_vanished, this, nullptr);
  // Covers cases that never answer, such as a status icon that is never embedded.
  settle_timer_.start(kSettleTimeout, [this] { settle(); });
  return result;
}

// Rebuilds the whole tree on every call. A single activation callback serves all items and finds
// the entry by the id stored on the activated object; separators carry no id.
bool StatusTray::set_menu(const TrayMenu& menu) {
  if (!menu_server_) return false;
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == MenuItem::Kind::separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(entry.text).c_str());
      g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer self) {
                         const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), kIdKey));
                         if (id) static_cast<StatusTray*>(self)->handlers_.menu_item(id);
                       }),
                       this);
    }
    dbusmenu_menuitem_child_append(root, item);
    // The parent holds the child, so the reference from creation is dropped.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(menu_server_, root);  // the previous tree is released
  g_object_unref(root);
  menu_ = menu;
  // The fallback GTK menu is built lazily from menu_, so destroying it here makes the next popup
  // use the new entries.
  if (fallback_menu_) {
    gtk_widget_destroy(fallback_menu_);
    fallback_menu_ = nullptr;
  }
  return true;
}

bool StatusTray::set_tooltip(const std::string& tooltip) {
  if (!registration_) return false;
  // Unchanged text answers true without a signal. NewToolTip carries no arguments, so hosts read
  // the ToolTip property again.
  if (tooltip == tooltip_) return true;
  tooltip_ = tooltip;
  emit("NewToolTip", nullptr);
  if (status_icon_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return true;
}

bool StatusTray::set_label(const std::optional<std::string>& label) {
  if (!registration_) return false;
  // An empty optional and "" are the same label. Example: "3" then nullopt emits ("", ""), and a
  // second nullopt emits nothing.
  const std::string text = label.value_or("");
  if (text == label_) return true;
  label_ = text;
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), ""));
  return true;
}

void StatusTray::when_settled(std::function<void()> then) {
  // Already settled: runs now, before returning; otherwise it is queued until settle.
  if (settled_) return then();
  waiters_.push_back(std::move(then));
}

void StatusTray::emit(const char* signal, GVariant* args) {
  if (!connection_ || !registration_) {
    // The caller's args may be floating; sinking then releasing frees them, so the early return
    // leaks nothing either way.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return;
  }
  g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal, args, nullptr);
}

void StatusTray::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  // A left click. Other buttons and scrolling do nothing; the tray host opens the menu itself.
  if (g_strcmp0(method, "Activate") == 0) static_cast<StatusTray*>(self)->handlers_.click();
  // Every method gets an empty reply, so no caller waits for its timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusTray::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                      GError** error, gpointer self) {
  auto* tray = static_cast<StatusTray*>(self);
  const std::string_view p = property;
  // Values are built fresh on each Get; Status is always "Active" and WindowId always 0.
  if (p == "Category") return g_variant_new_string("Communications");
  if (p == "Id") return g_variant_new_string("main");
  if (p == "Title") return g_variant_new_string(build_config::kProductName);
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string(tray->icon_name_.c_str());
  if (p == "IconThemePath") return g_variant_new_string(tray->icon_theme_path_.c_str());
  if (p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
  // The extra reference goes to the caller while pixmap_ keeps its own; with no picture, an empty
  // array of the declared type is answered.
  if (p == "IconPixmap")
    return tray->pixmap_ ? g_variant_ref(tray->pixmap_) : g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  // The text goes in the title field (third); the icon name, icon pixmaps and description are
  // empty.
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         tray->tooltip_.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  if (p == "XAyatanaLabel") return g_variant_new_string(tray->label_.c_str());
  if (p == "XAyatanaLabelGuide") return g_variant_new_string("");
  // Any other name answers UnknownProperty.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* tray = static_cast<StatusTray*>(self);
  // A new owner starts a new generation, which voids answers to calls made for the previous one,
  // and the attempt count starts over.
  ++tray->generation_;
  tray->attempts_ = 0;
  tray->register_item();
}

void StatusTray::register_item() {
  // Counted before the call, so on failure attempts_ equals the calls made so far and sets the
  // retry delay.
  ++attempts_;
  // 5000 ms call timeout; the heap PendingRegistration travels to on_registered, which deletes it.
  g_dbus_connection_call(connection_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         on_registered, new PendingRegistration{this, generation_});
}

void StatusTray::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingRegistration*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  StatusTray* tray = pending->tray;
  // Compared before the delete, since pending is not read afterwards.
  const bool current = pending->generation == tray->generation_;
  delete pending;
  if (reply) g_variant_unref(reply);
  if (!current) {  // the watcher went or came again meanwhile (or the tray is gone)
    g_clear_error(&error);
    return;
  }
  if (error && tray->attempts_ < kRegisterAttempts) {
    // A watcher that just took its name may not have exported its object yet.
    g_error_free(error);
    tray->retry_timer_.start(kRetryDelay * tray->attempts_, [tray] { tray->register_item(); });
    return;
  }
  // Reached with the final answer: success, or a refusal after the fifth attempt.
  tray->watcher_answered_ = true;
  tray->registered_ = error == nullptr;
  if (error) {
    std::fprintf(stderr, "quillmere: the tray host refused the icon: %s\n", error->message);
    g_error_free(error);
    // A refusal leaves the item exported but shows the XEmbed icon instead; success removes that
    // icon.
    tray->start_fallback();
  } else {
    tray->stop_fallback();
  }
  tray->update_ready();
}

void StatusTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* tray = static_cast<StatusTray*>(self);
  // The new generation makes any answer still in flight drop out, and cancelling the timer stops a
  // pending retry.
  ++tray->generation_;
  tray->retry_timer_.cancel();
  tray->registered_ = false;
  tray->watcher_answered_ = true;
  tray->start_fallback();
  tray->update_ready();
}

void StatusTray::start_fallback() {
  // Does nothing when already running or when there is no picture to show.
  if (status_icon_ || !icon_) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  status_icon_ = gtk_status_icon_new_from_pixbuf(icon_);
  gtk_status_icon_set_name(status_icon_, build_config::kAppId);
  gtk_status_icon_set_title(status_icon_, build_config::kProductName);
  gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect_swapped(status_icon_, "activate", G_CALLBACK(+[](StatusTray* self) { self->handlers_.click(); }),
                           this);
  g_signal_connect_swapped(
      status_icon_, "popup-menu",
      G_CALLBACK(+[](StatusTray* self, guint button, guint time) { self->popup_fallback_menu(button, time); }), this);
  // Embedding changes re-check readiness, so an XEmbed tray taking the icon settles the wait.
  g_signal_connect_swapped(status_icon_, "notify::embedded",
                           G_CALLBACK(+[](StatusTray* self) { self->update_ready(); }), this);
}

void StatusTray::stop_fallback() {
  // The menu goes first because it is positioned against the status icon.
  if (fallback_menu_) gtk_widget_destroy(fallback_menu_);
  fallback_menu_ = nullptr;
  if (status_icon_) g_object_unref(status_icon_);
  status_icon_ = nullptr;
}

// Built once per menu_ and reused. GTK labels made this way do not parse mnemonics, so names are
// used without menu_label.
void StatusTray::popup_fallback_menu(guint button, guint32 time) {
  if (!fallback_menu_) {
    fallback_menu_ = gtk_menu_new();
    // Sinking the floating menu makes it owned by the tray until gtk_widget_destroy in set_menu or
    // stop_fallback.
    g_object_ref_sink(fallback_menu_);
    for (const auto& entry : menu_) {
      GtkWidget* item = entry.kind == MenuItem::Kind::separator ? gtk_separator_menu_item_new()
                                                                : gtk_menu_item_new_with_label(entry.text.c_str());
      if (entry.kind == MenuItem::Kind::item) {
        g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                           const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), kIdKey));
                           if (id) static_cast<StatusTray*>(self)->handlers_.menu_item(id);
                         }),
                         this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(fallback_menu_), item);
    }
    gtk_widget_show_all(fallback_menu_);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(fallback_menu_), nullptr, nullptr, gtk_status_icon_position_menu, status_icon_, button, time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool StatusTray::xembed_tray_present() const {
  GdkDisplay* display = gdk_display_get_default();
  // Only X11 has XEmbed trays; any other display answers false.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // An XEmbed tray owns the selection named after the screen, for example "_NET_SYSTEM_TRAY_S0" on
  // screen 0.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

void StatusTray::update_ready() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool embedded = status_icon_ && gtk_status_icon_is_embedded(status_icon_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const bool ready = icon_ && (registered_ || embedded);
  TRAY_READY = ready;
  // Known without waiting longer: shown, or no watcher took it and no XEmbed tray is there.
  if (ready || (watcher_answered_ && !registered_ && !xembed_tray_present())) settle();
}

void StatusTray::settle() {
  // Runs once; later calls only return.
  if (settled_) return;
  settled_ = true;
  settle_timer_.cancel();
  // Waiters are moved out before calling, so one that calls when_settled runs at once (settled_ is
  // already true) and never touches the list being walked.
  auto waiters = std::move(waiters_);
  for (auto& then : waiters) then();
}

}  // namespace quillmere::gtk
