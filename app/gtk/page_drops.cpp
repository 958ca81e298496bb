#include "app/gtk/page_drops.h"

#include "app/gtk/file_patterns.h"
#include "app/gtk/view_data.h"

namespace velmora {
namespace {

// A drop from another program never reaches the page (which would show a
// dropped file or address in place of the program).  A song file dropped
// goes to the view's song handler, if it has one; anything else dropped
// does nothing.  Drags inside the page are the page's own.

bool FromOutside(GdkDragContext* ctx) { return gtk_drag_get_source_widget(ctx) == nullptr; }

GdkAtom UriListTarget(GdkDragContext* ctx) {
    GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
    for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next)
        if (GDK_POINTER_TO_ATOM(l->data) == uriList) return uriList;
    return GDK_NONE;
}

gboolean OnDragMotion(GtkWidget*, GdkDragContext* ctx, gint, gint, guint time, gpointer) {
    if (!FromOutside(ctx)) return FALSE;
    gdk_drag_status(ctx, UriListTarget(ctx) != GDK_NONE ? GDK_ACTION_COPY : GdkDragAction(0), time);
    return TRUE;
}

void OnDragLeave(GtkWidget* w, GdkDragContext* ctx, guint, gpointer) {
    if (FromOutside(ctx)) g_signal_stop_emission_by_name(w, "drag-leave");
}

gboolean OnDragDrop(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer) {
    if (!FromOutside(ctx)) return FALSE;
    GdkAtom target = UriListTarget(ctx);
    if (target != GDK_NONE)
        gtk_drag_get_data(w, ctx, target, time);
    else
        gtk_drag_finish(ctx, FALSE, FALSE, time);
    return TRUE;
}

void OnDragDataReceived(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                        gpointer) {
    if (!FromOutside(ctx)) return;
    g_signal_stop_emission_by_name(w, "drag-data-received");
    std::string song;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** u = uris; u && *u && song.empty(); ++u) {
        gchar* path = g_filename_from_uri(*u, nullptr, nullptr);  // local files only
        if (path && IsSongFileName(path) && g_file_test(path, G_FILE_TEST_IS_REGULAR)) song = path;
        g_free(path);
    }
    g_strfreev(uris);
    gtk_drag_finish(ctx, !song.empty(), FALSE, time);
    auto* onSong = static_cast<std::function<void(const std::string&)>*>(g_object_get_data(G_OBJECT(w), kSongDropKey));
    if (!song.empty() && onSong) (*onSong)(song);
}

}  // namespace

void InterceptDrops(GtkWidget* widget) {
    if (!gtk_drag_dest_get_target_list(widget)) {
        // A widget that takes no drops of its own (the window around the
        // view) is made a drop target for files.
        gtk_drag_dest_set(widget, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
        gtk_drag_dest_add_uri_targets(widget);
    }
    g_signal_connect(widget, "drag-motion", G_CALLBACK(OnDragMotion), nullptr);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(OnDragLeave), nullptr);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(OnDragDrop), nullptr);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(OnDragDataReceived), nullptr);
}

void SetSongDropHandler(GtkWidget* widget, std::function<void(const std::string&)> onSong) {
    g_object_set_data_full(G_OBJECT(widget), kSongDropKey, new std::function<void(const std::string&)>(std::move(onSong)),
                           [](gpointer p) { delete static_cast<std::function<void(const std::string&)>*>(p); });
}

}  // namespace velmora
