/* The baselines for the start-up benchmark: a bare WebKitGTK window that loads an empty
   page whose only script tells the process it ran, or, given a file, that HTML document
   (whose own script reports). Prints "first script" on stderr then. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager;
  (void)result;
  (void)data;
  fprintf(stderr, "first script\n");
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gchar* document = NULL;
  if (argc > 1 && !g_file_get_contents(argv[1], &document, NULL, NULL)) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            document ? document
                                     : "<!doctype html><html><body><script>"
                                       "webkit.messageHandlers.bench.postMessage(1)</script></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  g_free(document);
  return 0;
}
