/* Calls one D-Bus method on the session bus and prints its answer as JSON, so that the
 * desktop tests can read the tray and its menu without parsing GVariant text.
 *   dbus_json <destination> <object path> <interface.Method> [<arguments as GVariant text>]
 * The arguments are a tuple, for example "(0, -1, @as [])". Exit status 1 on any error. */
#include <gio/gio.h>
#include <json-glib/json-glib.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: dbus_json <destination> <path> <interface.Method> [<args>]\n");
    return 2;
  }
  const char* dot = strrchr(argv[3], '.');
  if (!dot) {
    fprintf(stderr, "dbus_json: method must be interface.Method\n");
    return 2;
  }
  gchar* interface = g_strndup(argv[3], (gsize)(dot - argv[3]));
  GError* error = NULL;
  GVariant* args = NULL;
  if (argc == 5) {
    args = g_variant_parse(NULL, argv[4], NULL, NULL, &error);
    if (!args) {
      fprintf(stderr, "dbus_json: bad arguments: %s\n", error->message);
      return 2;
    }
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  GVariant* reply = bus ? g_dbus_connection_call_sync(bus, argv[1], argv[2], interface, dot + 1, args, NULL,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, NULL, &error)
                        : NULL;
  if (!reply) {
    fprintf(stderr, "dbus_json: %s\n", error->message);
    return 1;
  }
  gchar* json = json_gvariant_serialize_data(reply, NULL);
  puts(json);
  g_free(json);
  g_variant_unref(reply);
  g_object_unref(bus);
  g_free(interface);
  return 0;
}
