/* The smallest WebKitGTK program that shows a page: one window, one web
   view with the engine's defaults, no extension, no settings of its own.
   bench/webmem.sh runs it beside the program as the peer of the web
   process's memory.

     minimal_view <page file or URI> [width height]

   Prints "loaded <URI>" once the page has loaded and runs until it is
   ended by a signal. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("loaded %s\n", webkit_web_view_get_uri(view));
  fflush(stdout);
}

static gboolean on_quit_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: minimal_view <page file or URI> [width height]\n");
    return 2;
  }
  int width = argc == 4 ? atoi(argv[2]) : 800;
  int height = argc == 4 ? atoi(argv[3]) : 600;
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "minimal_view: the size must be two positive numbers\n");
    return 2;
  }

  char *uri = g_strstr_len(argv[1], -1, "://") ? g_strdup(argv[1])
                                                 : g_filename_to_uri(argv[1], NULL, NULL);
  if (!uri) {
    fprintf(stderr, "minimal_view: '%s' is not an absolute path or a URI\n", argv[1]);
    return 2;
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *view = webkit_web_view_new();
  gtk_widget_set_size_request(view, width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_unix_signal_add(SIGTERM, on_quit_signal, NULL);
  g_unix_signal_add(SIGINT, on_quit_signal, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
