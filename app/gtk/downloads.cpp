/*
 * Turns a file link on a page into a saved copy on disk. IsDownloadableFile tells whether an
 * address qualifies, and StartDownload begins the transfer and connects three handlers that carry
 * it to its end. The first asks for a destination or cancels, the second reports an error, and the
 * third confirms success and releases the download. WebKit emits "finished" after "failed" as
 * well, so a mark left on the download object tells the last handler which way it ended.
 */
#include "app/gtk/downloads.h"
#include "app/texts.h"

#include "app/gtk/gtk_host.h"
#include "app/gtk/view_data.h"
#include "bridge/page_origin.h"
#include "common/user_folders.h"

namespace velmora {
namespace {

// Runs a dialog of a download as one of the program's modal windows, so
// closing the program ends it; without the host (the program is ending) the
// dialog is not shown.
int RunDownloadDialog(WebKitWebView* view, GtkDialog* dialog) {
    GtkHost* host = HostOf(view);
    return host ? host->RunDialog(dialog) : GTK_RESPONSE_CANCEL;
}

// The desktop's chooser: its portal's where the desktop asks for one
// (GTK_USE_PORTAL, a sandbox), GTK's own otherwise.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer view) {
    // For a view that sits in no window this returns the topmost widget, which need not be a
    // window, hence the check before it becomes the parent.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(_("Save a copy as"), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, _("_Save"), _("_Cancel"));
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                        MusicFolderOrHome(UserEnvFromProcess()).c_str());
    if (suggested && *suggested) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested);
    GtkHost* host = HostOf(WEBKIT_WEB_VIEW(view));
    // Without a host the chooser is never shown and the download is cancelled, just as when the
    // person declines.
    if (host && host->RunNativeDialog(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser));
        webkit_download_set_allow_overwrite(download, TRUE);  // the chooser asked already
        webkit_download_set_destination(download, uri);
        g_free(uri);
    } else {
        // The cancellation comes back through OnDownloadFailed, which shows no box for it.
        webkit_download_cancel(download);
    }
    g_object_unref(chooser);
    // TRUE tells WebKit that the destination is settled here, so no further handler chooses one.
    return TRUE;
}

constexpr const char* kDownloadFailedKey = "velmora-download-failed";

// A copy saved is confirmed with where it went.
void OnDownloadFinished(WebKitDownload* download, gpointer view) {
    const bool failed = g_object_get_data(G_OBJECT(download), kDownloadFailedKey) != nullptr;
    const char* destination = webkit_download_get_destination(download);
    if (!failed && destination) {
        // Null when the address cannot be turned into a local path; the message then shows the
        // address itself.
        gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                                GTK_MESSAGE_INFO, GTK_BUTTONS_OK, _("The copy was saved as %s."),
                                                path ? path : destination);
        g_free(path);
        gtk_window_set_title(GTK_WINDOW(box), kAlertCaption);
        RunDownloadDialog(WEBKIT_WEB_VIEW(view), GTK_DIALOG(box));
        // Needed even when RunDownloadDialog showed nothing, since running a dialog does not
        // destroy it.
        gtk_widget_destroy(box);
    }
    g_object_unref(download);  // our reference ends with the download
}

void OnDownloadFailed(WebKitDownload* download, GError* error, gpointer view) {
    // Set before the early return below, so that a cancelled download is not confirmed as saved
    // either.
    g_object_set_data(G_OBJECT(download), kDownloadFailedKey, GINT_TO_POINTER(1));
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                            GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                            _("The copy could not be saved: %s"), error->message);
    gtk_window_set_title(GTK_WINDOW(box), kAlertCaption);
    RunDownloadDialog(WEBKIT_WEB_VIEW(view), GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

}  // namespace

bool IsDownloadableFile(const std::string& uri) {
    std::string path = FileUriToPath(uri);
    if (path.empty()) return false;
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    // "/tmp/Page.HTM" yields ".htm" and is refused; a name without a dot yields an empty ending
    // and passes on to the file test, which turns away folders and missing files.
    for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
    return ext != ".html" && ext != ".htm" && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}


void StartDownload(WebKitWebView* view, const std::string& uri) {
    // The caller owns the returned reference, and OnDownloadFinished gives it up.
    WebKitDownload* download = webkit_web_view_download_uri(view, uri.c_str());
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), view);
    g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), view);
    g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), view);
}

}  // namespace velmora
