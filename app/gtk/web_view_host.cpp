#include "app/gtk/web_view_host.h"

#include "app/texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/gtk/desktop_window.h"
#include "app/gtk/file_patterns.h"
#include "app/gtk/gtk_host.h"
#include "app/gtk/key_filter.h"
#include "app/gtk/page_recovery.h"
#include "app/gtk/popup_menu.h"
#include "app/velmora_dlg.h"
#include "bridge/page_origin.h"
#include "common/user_folders.h"

namespace velmora {
namespace {

constexpr const char* kAlertCaption = "  Velmora";
// Per-view data: the factory that made it, whether the keyboard focus is in
// an editable field of its page, and what a dropped song does.
constexpr const char* kFactoryKey = "velmora-factory";
constexpr const char* kEditableKey = "velmora-editable-focus";
constexpr const char* kSongDropKey = "velmora-song-drop";
// Set on a view made for a page from elsewhere (WebViewFactory::Pages::Outside).
constexpr const char* kOutsideKey = "velmora-outside";

GtkHost* HostOf(WebKitWebView* view) {
    auto* factory = static_cast<WebViewFactory*>(g_object_get_data(G_OBJECT(view), kFactoryKey));
    return factory ? factory->Host() : nullptr;
}
constexpr int kMbOk = 0x0, kMbOkCancel = 0x1;

struct LaterCall {
    WebViewFactory* factory = nullptr;
    void (*fn)(CVelmoraDlg&) = nullptr;
    int command = 0;
    std::function<void()> call;
};

gboolean RunLater(gpointer data) {
    auto* call = static_cast<LaterCall*>(data);
    if (GtkHost* host = call->factory->Host()) {
        if (call->call)
            call->call();
        else if (call->fn)
            call->fn(host->MainDlg());
        else
            RunMenuCommand(host->MainDlg(), call->command);
    }
    delete call;
    return G_SOURCE_REMOVE;
}

constexpr const char* kCommandKey = "velmora-command";

void OnMenuItemActivate(GtkMenuItem* item, gpointer factory) {
    RunMenuCommandLater(*static_cast<WebViewFactory*>(factory),
                        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey)));
}

GtkWidget* BuildPopupMenu(GtkWidget* view, WebViewFactory* factory) {
    GtkWidget* menu = gtk_menu_new();
    for (const PopupMenuEntry& e : kPopupMenu) {
        GtkWidget* item;
        if (!e.label) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_mnemonic(MnemonicLabel(_(e.label)).c_str());
            g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(e.command));
            g_signal_connect(item, "activate", G_CALLBACK(OnMenuItemActivate), factory);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);  // destroyed with the view
    return menu;
}

gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu*, GdkEvent* event,
                       WebKitHitTestResult* hit, gpointer factory) {
    // Text fields keep the browser's own edit menu.
    if (webkit_hit_test_result_context_is_editable(hit)) return FALSE;
    // No menu at all while a page dialog is open.
    GtkHost* host = static_cast<WebViewFactory*>(factory)->Host();
    if (host && host->MainDlg().PageDialogOpen()) return TRUE;
    auto* menu = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), "velmora-popup"));
    if (!menu) {
        menu = BuildPopupMenu(GTK_WIDGET(view), static_cast<WebViewFactory*>(factory));
        g_object_set_data(G_OBJECT(view), "velmora-popup", menu);
    }
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
    return TRUE;
}

gboolean OnKey(GtkWidget* view, GdkEventKey* ev, gpointer factory) {
    KeyEvent key;
    key.editable = g_object_get_data(G_OBJECT(view), kEditableKey) != nullptr;
    key.press = ev->type == GDK_KEY_PRESS;
    key.keyval = ev->keyval;
    key.ctrl = (ev->state & GDK_CONTROL_MASK) != 0;
    key.shift = (ev->state & GDK_SHIFT_MASK) != 0;
    key.alt = (ev->state & GDK_MOD1_MASK) != 0;
    KeyVerdict verdict = FilterKey(key);
    if (verdict.quit) CloseProgramFrom(view);
    // A key the page leaves alone can come back to the view as the same
    // event (same time stamp); the help file opens once per key press.
    static guint32 lastHelpTime = 0;
    if (verdict.openHelp && (ev->time == GDK_CURRENT_TIME || ev->time != lastHelpTime)) {
        lastHelpTime = ev->time;
        RunOnMainWindowLater(*static_cast<WebViewFactory*>(factory), [](CVelmoraDlg& d) { d.OpenHelpFile(); });
    }
    if (verdict.command != EditCommand::None)
        webkit_web_view_execute_editing_command(
            WEBKIT_WEB_VIEW(view),
            verdict.command == EditCommand::Undo ? WEBKIT_EDITING_COMMAND_UNDO : WEBKIT_EDITING_COMMAND_REDO);
    return verdict.consume ? TRUE : FALSE;
}

// The page reports where its keyboard focus is (the bridge extension
// watches focus changes); a new page starts without an editable focus.
gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* msg, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(msg), kEditableKey) != 0) return FALSE;
    GVariant* p = webkit_user_message_get_parameters(msg);
    bool editable = p && g_variant_is_of_type(p, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(p);
    g_object_set_data(G_OBJECT(view), kEditableKey, GINT_TO_POINTER(editable ? 1 : 0));
    return TRUE;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED) g_object_set_data(G_OBJECT(view), kEditableKey, nullptr);
}

// ---- drops from other programs ----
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

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer factory) {
    IHost* host = static_cast<WebViewFactory*>(factory)->Host();
    if (!host) return FALSE;
    const char* text = webkit_script_dialog_get_message(dialog);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        host->MessageBox(text ? text : "", kMbOk, kAlertCaption);
        return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        // The same box, with a way to say no.
        webkit_script_dialog_confirm_set_confirmed(
            dialog, host->MessageBox(text ? text : "", kMbOkCancel, kAlertCaption) == 1);
        return TRUE;
    default:
        return FALSE;
    }
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer factory) {
    OnViewProcessEnded(view, reason, static_cast<WebViewFactory*>(factory)->Host());
}

// "Save a copy as...": our pages offer their files (a finished ringtone) as
// links that ask for a new window.  Such a request from one of our own pages
// for a local file that is not a page becomes a download, and the download
// asks the person where to put the copy.  Anything else asking for a new
// window is refused, as before.
bool IsDownloadableFile(const std::string& uri) {
    std::string path = FileUriToPath(uri);
    if (path.empty()) return false;
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
    return ext != ".html" && ext != ".htm" && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

// Runs a dialog of a download as one of the program's modal windows, so
// closing the program ends it; without the host (the program is ending) the
// dialog is not shown.
int RunDownloadDialog(WebKitWebView* view, GtkDialog* dialog) {
    GtkHost* host = HostOf(view);
    return host ? host->RunDialog(dialog) : GTK_RESPONSE_CANCEL;
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        _("Save a copy as"), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                        MusicFolderOrHome(UserEnvFromProcess()).c_str());
    if (suggested && *suggested) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested);
    if (RunDownloadDialog(WEBKIT_WEB_VIEW(view), GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser));
        webkit_download_set_allow_overwrite(download, TRUE);  // the chooser asked already
        webkit_download_set_destination(download, uri);
        g_free(uri);
    } else {
        webkit_download_cancel(download);
    }
    gtk_widget_destroy(chooser);
    return TRUE;
}

constexpr const char* kDownloadFailedKey = "velmora-download-failed";

// A copy saved is confirmed with where it went.
void OnDownloadFinished(WebKitDownload* download, gpointer view) {
    const bool failed = g_object_get_data(G_OBJECT(download), kDownloadFailedKey) != nullptr;
    const char* destination = webkit_download_get_destination(download);
    if (!failed && destination) {
        gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                                GTK_MESSAGE_INFO, GTK_BUTTONS_OK, _("The copy was saved as %s."),
                                                path ? path : destination);
        g_free(path);
        gtk_window_set_title(GTK_WINDOW(box), kAlertCaption);
        RunDownloadDialog(WEBKIT_WEB_VIEW(view), GTK_DIALOG(box));
        gtk_widget_destroy(box);
    }
    g_object_unref(download);  // our reference ends with the download
}

void OnDownloadFailed(WebKitDownload* download, GError* error, gpointer view) {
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

bool IsWebAddress(const std::string& uri) {
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (g_ascii_strncasecmp(uri.c_str(), scheme, strlen(scheme)) == 0) return true;
    return false;
}

// The views show the program's own pages and nothing else: a link to the
// web that the person follows opens in their browser; any other way out
// (a script, a dropped address, a frame) is refused.
// A view made for a page from elsewhere follows the browser's own rules.
gboolean DecideNavigation(WebKitWebView* view, WebKitPolicyDecision* decision, WebViewFactory* factory) {
    if (g_object_get_data(G_OBJECT(view), kOutsideKey)) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string target = req ? webkit_uri_request_get_uri(req) : "";
    if (target == "about:blank" || IsOwnPage(target, factory->ProgramFolder())) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (IsWebAddress(target) && webkit_navigation_action_is_user_gesture(action))
        if (GtkHost* host = HostOf(view)) host->OpenWithDefaultHandler(target);
    return TRUE;
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer factory) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return DecideNavigation(view, decision, static_cast<WebViewFactory*>(factory));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string target = req ? webkit_uri_request_get_uri(req) : "";
    const char* current = webkit_web_view_get_uri(view);
    const std::string& folder = static_cast<WebViewFactory*>(factory)->ProgramFolder();
    webkit_policy_decision_ignore(decision);
    if (current && IsOwnPage(current, folder) && IsDownloadableFile(target)) {
        WebKitDownload* download = webkit_web_view_download_uri(view, target.c_str());
        g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), view);
        g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), view);
        g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), view);
    } else if (IsWebAddress(target) && webkit_navigation_action_is_user_gesture(action)) {
        // A web link that asks for a new window opens in the person's browser.
        if (GtkHost* host = HostOf(view)) host->OpenWithDefaultHandler(target);
    }
    return TRUE;
}

void ApplySettings(WebKitWebView* view) {
    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(s, TRUE);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    webkit_settings_set_enable_caret_browsing(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, std::getenv("VELMORA_CONSOLE") != nullptr);
}

}  // namespace

void RunOnMainWindowLater(WebViewFactory& factory, void (*fn)(CVelmoraDlg&)) {
    g_idle_add(RunLater, new LaterCall{&factory, fn, 0, {}});
}

void RunMenuCommandLater(WebViewFactory& factory, int command) {
    g_idle_add(RunLater, new LaterCall{&factory, nullptr, command, {}});
}

void RunWhileMainWindowLater(WebViewFactory& factory, std::function<void()> fn) {
    g_idle_add(RunLater, new LaterCall{&factory, nullptr, 0, std::move(fn)});
}

WebViewFactory::WebViewFactory(std::string programFolder, std::string extensionFolder,
                               std::string socketPath)
    : m_programFolder(std::move(programFolder)),
      m_extensionFolder(std::move(extensionFolder)),
      m_socketPath(std::move(socketPath)) {}

WebViewFactory::~WebViewFactory() {
    if (m_firstOwn) g_object_remove_weak_pointer(G_OBJECT(m_firstOwn), reinterpret_cast<gpointer*>(&m_firstOwn));
}

WebKitWebContext* WebViewFactory::NewContext(Pages pages) {
    // Ephemeral: the program writes nothing of the browser's to disk.
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The pages take their texts' language (navigator.language) from the
    // one gettext chose for the program's own texts.
    const std::string language = WebLanguage(TextsLanguage());
    if (!language.empty()) {
        const gchar* const languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(ctx, languages);
    }
    webkit_web_context_set_web_extensions_directory(ctx, m_extensionFolder.c_str());
    // A page from elsewhere keeps the extension's focus watch (for the
    // editing keys) but learns neither the socket nor the program folder:
    // no page of that web process gets the bridge, whatever it loads.
    const bool own = pages == Pages::Own;
    webkit_web_context_set_web_extensions_initialization_user_data(
        ctx, g_variant_new("(ss)", own ? m_socketPath.c_str() : "", own ? m_programFolder.c_str() : ""));
    return ctx;
}

WebKitWebView* WebViewFactory::Create(Pages pages) {
    WebKitWebContext* ctx = NewContext(pages);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(ctx));
    g_object_unref(ctx);  // the view keeps it
    if (pages == Pages::Own && !m_firstOwn) {
        m_firstOwn = view;
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&m_firstOwn));
    }
    Prepare(view, pages);
    return view;
}

WebKitWebView* WebViewFactory::CreateSharing() {
    if (!m_firstOwn) return Create(Pages::Own);
    // A related view: same context (so the same extension start-up data,
    // with the bridge) and the same web process.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_firstOwn, nullptr));
    Prepare(view, Pages::Own);
    return view;
}

void WebViewFactory::Prepare(WebKitWebView* view, Pages pages) {
    ApplySettings(view);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(view, "key-release-event", G_CALLBACK(OnKey), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_object_set_data(G_OBJECT(view), kFactoryKey, this);
    if (pages == Pages::Outside) g_object_set_data(G_OBJECT(view), kOutsideKey, GINT_TO_POINTER(1));
    InterceptDrops(GTK_WIDGET(view));
}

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

std::string PageAddress(const std::string& pathOrUri) {
    if (pathOrUri.find("://") != std::string::npos) return pathOrUri;
    gchar* uri = g_filename_to_uri(pathOrUri.c_str(), nullptr, nullptr);
    std::string address = uri ? uri : "";
    g_free(uri);
    return address;
}

void LoadPage(WebKitWebView* view, const std::string& pathOrUri) {
    const std::string address = PageAddress(pathOrUri);
    if (!address.empty()) webkit_web_view_load_uri(view, address.c_str());
}

}  // namespace velmora
