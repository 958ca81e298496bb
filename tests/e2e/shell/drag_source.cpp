// A drag source for the end-to-end tests, standing in for a file manager or
// a web browser: a small window at the top left of the screen whose
// contents the mouse can drag (xdotool presses, moves and lets go), offering
// either a list of addresses (text/uri-list, and the same as text) or plain
// text.  It prints "DRAG: ready" once it is on the screen, "DRAG: begin"
// when a drag begins, "DRAG: status accept=1" when the window under the
// pointer takes the offer ("accept=0" when it no longer does), and
// "DRAG: end" when a drag has ended, then quits.
//
//   drag_source uris <address>...
//   drag_source text <text>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { kUriList = 1, kText = 2 };

std::vector<std::string> g_items;
bool g_uris = false;

void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
    if (info == kUriList) {
        std::vector<gchar*> uris;
        for (auto& s : g_items) uris.push_back(const_cast<gchar*>(s.c_str()));
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
        return;
    }
    std::string text;
    for (auto& s : g_items) text += (text.empty() ? "" : "\n") + s;
    gtk_selection_data_set_text(data, text.c_str(), -1);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 3 || (std::strcmp(argv[1], "uris") != 0 && std::strcmp(argv[1], "text") != 0)) {
        std::fprintf(stderr, "usage: drag_source uris|text <item>...\n");
        return 2;
    }
    g_uris = std::strcmp(argv[1], "uris") == 0;
    for (int i = 2; i < argc; ++i) g_items.push_back(argv[i]);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new(g_uris ? "addresses" : "text"));
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (g_uris) gtk_target_list_add_uri_targets(targets, kUriList);
    gtk_target_list_add_text_targets(targets, kText);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0,
                        GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    gtk_drag_source_set_target_list(box, targets);
    gtk_target_list_unref(targets);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(OnDataGet), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer) {
        std::printf("DRAG: begin\n");
        std::fflush(stdout);
        // The window under the pointer took the drop's offer, or no longer does.
        g_signal_connect(context, "action-changed", G_CALLBACK(+[](GdkDragContext*, GdkDragAction action, gpointer) {
            std::printf("DRAG: status accept=%d\n", action != 0);
            std::fflush(stdout);
        }), nullptr);
    }), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
        std::printf("DRAG: end\n");
        std::fflush(stdout);
        g_timeout_add(300, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    }), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
        std::printf("DRAG: ready\n");
        std::fflush(stdout);
        return FALSE;
    }), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
