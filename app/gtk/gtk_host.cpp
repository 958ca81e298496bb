#include "app/gtk/gtk_host.h"
#include "app/texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/gtk/bounds.h"
#include "app/gtk/file_patterns.h"
#include "app/gtk/help_contents.h"
#include "app/gtk/help_window.h"
#include "app/gtk/message_box_style.h"
#include "app/gtk/page_dlg.h"
#include "app/gtk/main_window_calls.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"
#include "common/shareable_files.h"
#include "common/user_folders.h"

namespace velmora {
namespace {

GtkMessageType MessageTypeFor(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error: return GTK_MESSAGE_ERROR;
    case MessageIcon::Question: return GTK_MESSAGE_QUESTION;
    case MessageIcon::Warning: return GTK_MESSAGE_WARNING;
    case MessageIcon::Information: return GTK_MESSAGE_INFO;
    case MessageIcon::None: break;
    }
    return GTK_MESSAGE_OTHER;
}

// A message box for `layout`; `parent` null for a box that belongs to no window.
GtkWidget* NewMessageBox(GtkWindow* parent, const MessageBoxLayout& layout, const std::string& text,
                         const std::string& caption) {
    GtkWidget* box = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                                            MessageTypeFor(layout.icon), GTK_BUTTONS_NONE, "%s",
                                            BoundMessageText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), BoundMessageText(caption).c_str());
    for (const MessageButton& b : layout.buttons) gtk_dialog_add_button(GTK_DIALOG(box), _(b.label), b.id);
    gtk_dialog_set_default_response(GTK_DIALOG(box), layout.defaultId);
    if (!layout.closeId) gtk_window_set_deletable(GTK_WINDOW(box), FALSE);
    return box;
}

// The file chooser widget inside `widget`, or null.
GtkFileChooserWidget* FindChooserWidget(GtkWidget* widget) {
    if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return GTK_FILE_CHOOSER_WIDGET(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkFileChooserWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = FindChooserWidget(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

// Where a GtkFileChooserNative is GTK's own chooser (no portal), it is a
// file chooser dialog titled `title` over `parent`: `text` goes into its
// location field as if typed there.  A portal's chooser is left as it is.
void RetypeInGtkChooser(GtkWindow* parent, const char* title, const std::string& text) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window)) ||
            gtk_window_get_transient_for(window) != parent || g_strcmp0(gtk_window_get_title(window), title) != 0)
            continue;
        if (GtkFileChooserWidget* widget = FindChooserWidget(GTK_WIDGET(window))) {
            gchar* display = g_filename_display_name(text.c_str());
            g_signal_emit_by_name(widget, "location-popup", display);
            g_free(display);
        }
        break;
    }
    g_list_free(windows);
}

}  // namespace

void GtkHost::SetMainWindow(GtkWindow* window, GMainLoop* loop) {
    m_main = window;
    m_mainLoop = loop;
}

// A native dialog's window is not the program's: what opens above it
// belongs to the window it was opened over.
GtkWindow* GtkHost::TopWindow() const {
    for (auto it = m_modals.rbegin(); it != m_modals.rend(); ++it)
        if (it->window) return it->window;
    return m_main;
}

void GtkHost::PushModal(GtkWindow* window, ActiveWindow kind, std::function<void(int)> end) {
    m_modals.push_back({window, window, kind, std::move(end)});
}

void GtkHost::PopModal(GtkWindow* window) { PopModalKey(window); }

void GtkHost::PopModalKey(const void* key) {
    auto it = std::find_if(m_modals.begin(), m_modals.end(), [&](const Modal& m) { return m.key == key; });
    if (it != m_modals.end()) m_modals.erase(it);
}

int GtkHost::MessageBox(const std::string& text, int style, const std::string& caption) {
    MessageBoxLayout layout = DescribeMessageBox(style);
    if (!layout.valid) return 0;  // an unknown button set shows nothing

    GtkWidget* box = NewMessageBox(TopWindow(), layout, text, caption);

    int forced = 0;  // a result given by EndActiveDialog
    PushModal(GTK_WINDOW(box), ActiveWindow::Other, [box, &forced](int r) {
        forced = r;
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE);
    });
    int answer = 0;
    for (;;) {
        int r = gtk_dialog_run(GTK_DIALOG(box));
        if (forced) { answer = forced; break; }
        if (r > 0) { answer = r; break; }
        // Closed without a button (Esc, the close box): only where the box
        // has an answer for that.
        if (layout.closeId) { answer = layout.closeId; break; }
        if (r == GTK_RESPONSE_NONE) break;  // destroyed under us
    }
    PopModal(GTK_WINDOW(box));
    gtk_widget_destroy(box);
    return answer;
}

int GtkHost::RunDialog(GtkDialog* dialog) {
    PushModal(GTK_WINDOW(dialog), ActiveWindow::Other,
              [dialog](int) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
    int r = gtk_dialog_run(dialog);
    PopModal(GTK_WINDOW(dialog));
    return r;
}

int GtkHost::RunNativeDialog(GtkNativeDialog* dialog, const std::function<void()>& shown) {
    if (m_ending) return GTK_RESPONSE_CANCEL;
    struct Run {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        int response = GTK_RESPONSE_CANCEL;
        bool done = false;
        void End(int r) {
            response = r;
            done = true;
            g_main_loop_quit(loop);
        }
    } run;
    const gulong answered = g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog*, int r, gpointer p) {
        static_cast<Run*>(p)->End(r);
    }), &run);
    // Hidden by the program, a native dialog gives no response of its own.
    m_modals.push_back({dialog, nullptr, ActiveWindow::Other, [dialog, &run](int) {
        gtk_native_dialog_hide(dialog);
        run.End(GTK_RESPONSE_CANCEL);
    }});
    gtk_native_dialog_set_modal(dialog, TRUE);
    gtk_native_dialog_show(dialog);
    if (shown && !run.done) shown();
    if (!run.done) g_main_loop_run(run.loop);
    PopModalKey(dialog);
    g_signal_handler_disconnect(dialog, answered);
    g_main_loop_unref(run.loop);
    return run.response;
}

void GtkHost::AddCompanion(GtkWindow* window) {
    m_companions.push_back(window);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        auto& list = host->m_companions;
        list.erase(std::remove(list.begin(), list.end(), GTK_WINDOW(w)), list.end());
        if (host->m_help == GTK_WINDOW(w)) host->m_help = nullptr;
    }), this);
}

// The box has no owner and is not modal: the program's other windows stay
// usable while it is open, and it is closed with the program.
void GtkHost::ShowUnownedMessage(const std::string& text, int style, const std::string& caption,
                                 std::function<void()> closed) {
    MessageBoxLayout layout = DescribeMessageBox(style);
    if (!layout.valid || m_ending) {
        closed();
        return;
    }
    GtkWidget* box = NewMessageBox(nullptr, layout, text, caption);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, int, gpointer) {
        gtk_widget_destroy(GTK_WIDGET(d));
    }), nullptr);
    g_signal_connect_data(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer fn) {
        (*static_cast<std::function<void()>*>(fn))();
    }), new std::function<void()>(std::move(closed)), [](gpointer fn, GClosure*) {
        delete static_cast<std::function<void()>*>(fn);
    }, GConnectFlags(0));
    AddCompanion(GTK_WINDOW(box));
    gtk_widget_show(box);
}

bool GtkHost::ShowHelpWindow(const std::string& helpFolder) {
    if (m_ending) return false;
    // The help opens on the page about the screen the start page shows.
    WebKitWebView* main = m_factory ? m_factory->FirstView() : nullptr;
    const char* title = main ? webkit_web_view_get_title(main) : nullptr;
    const std::string page = HelpPageForScreen(title ? title : "");
    if (m_help) {
        ShowHelpPage(m_help, page);
        gtk_window_present(m_help);
        return true;
    }
    m_help = OpenHelpWindow(helpFolder, page);
    if (!m_help) return false;
    AddCompanion(m_help);
    return true;
}

std::string GtkHost::SelectMediaFile() {
    // The desktop's chooser: its portal's where the desktop asks for one
    // (GTK_USE_PORTAL, a sandbox), GTK's own otherwise.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(_(kSelectMediaTitle), TopWindow(),
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, _("_Open"), _("_Cancel"));
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(fc, TRUE);
    gtk_file_chooser_set_select_multiple(fc, FALSE);
    GtkFileFilter* first = nullptr;
    for (const MediaFilter& f : kMediaFilters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, _(f.description));
        for (const std::string& p : SplitPatterns(f.patterns))
            gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(p).c_str());
        gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
        if (!first) first = filter;
    }
    if (first) gtk_file_chooser_set_filter(fc, first);

    // It opens where the person last chose a song (GTK would open Recent).
    if (m_songFolder.empty() || !g_file_test(m_songFolder.c_str(), G_FILE_TEST_IS_DIR)) {
        m_songFolder = MusicFolderOrHome(UserEnvFromProcess());
    }
    gtk_file_chooser_set_current_folder(fc, m_songFolder.c_str());

    std::string path;
    std::string typed;  // what named nothing, given back to GTK's chooser
    GtkWindow* over = TopWindow();
    auto retype = [&] {
        if (!typed.empty()) RetypeInGtkChooser(over, _(kSelectMediaTitle), typed);
    };
    while (path.empty() && RunNativeDialog(GTK_NATIVE_DIALOG(chooser), retype) == GTK_RESPONSE_ACCEPT &&
           !m_ending) {
        gchar* name = gtk_file_chooser_get_filename(fc);
        // Only a file that exists is an answer; a typed path that names
        // nothing is said so (over the window the chooser was opened over),
        // and the chooser opens again in the folder it showed, GTK's own
        // with that path in its location field.
        if (name && g_file_test(name, G_FILE_TEST_IS_REGULAR)) {
            path = name;
            NoteShareableFile(path);  // the person chose it: it may go to a phone
        } else {
            std::string shown = name ? name : "";
            typed = shown;
            if (gchar* at = gtk_file_chooser_get_current_folder(fc)) {
                gtk_file_chooser_set_current_folder(fc, at);
                g_free(at);
            }
            gchar* display = g_filename_display_name(shown.c_str());
            GtkWidget* box = gtk_message_dialog_new(TopWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                                    GTK_BUTTONS_OK, _("There is no file \u201c%s\u201d."), display);
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box),
                                                     _("Check the name, or choose the song from the list."));
            gtk_window_set_title(GTK_WINDOW(box), _(kSelectMediaTitle));
            g_free(display);
            RunDialog(GTK_DIALOG(box));
            gtk_widget_destroy(box);
        }
        g_free(name);
    }
    if (!path.empty()) {
        gchar* folder = g_path_get_dirname(path.c_str());
        m_songFolder = folder;
        g_free(folder);
    }
    g_object_unref(chooser);
    // With VELMORA_TRACE_SHELL set, the moment the page gets its song goes
    // to standard output (what comes after is the program's, not GTK's).
    if (!path.empty() && std::getenv("VELMORA_TRACE_SHELL")) {
        std::printf("SHELL: chooser answered\n");
        std::fflush(stdout);
    }
    return path;
}

bool GtkHost::OpenWithDefaultHandler(const std::string& uri) {
    GdkAppLaunchContext* ctx = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    // The address is handed over as one argument; no shell is involved.
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(ctx), &error);
    if (error) g_error_free(error);
    g_object_unref(ctx);
    return ok;
}

ActiveWindow GtkHost::GetActiveWindow() {
    if (!m_modals.empty()) return m_modals.back().kind;
    return m_main ? ActiveWindow::Main : ActiveWindow::None;
}

void GtkHost::EndMainWindow(int result) {
    m_mainResult = result;
    m_ending = true;
    // The modal windows' loops run inside the main window's: end them too
    // (as cancelled), or the program would wait for someone to close them.
    std::vector<Modal> open = m_modals;
    for (auto it = open.rbegin(); it != open.rend(); ++it) it->end(kIdCancel);
    // Windows that are not modal close with the program.
    std::vector<GtkWindow*> companions = m_companions;
    for (GtkWindow* w : companions) gtk_widget_destroy(GTK_WIDGET(w));
    if (m_mainLoop) g_main_loop_quit(m_mainLoop);
}

void GtkHost::EndPageDialog(PageDialogInfo& info, int result) {
    if (info.pDialog) info.pDialog->EndDialog(result);
}

void GtkHost::EndActiveDialog(int result) {
    if (!m_modals.empty()) m_modals.back().end(result);
}

void GtkHost::RunPageDialog(PageDialogInfo& info, const std::function<void(PageDialogEnd*)>& running) {
    if (m_ending) return;  // the program is ending: no new page dialogs
    CPageDlg dialog(*this, info);
    running(&dialog);
    dialog.DoModal();
}

void GtkHost::RunSoon(std::function<void()> fn) {
    if (m_factory)
        RunWhileMainWindowLater(*m_factory, std::move(fn));
    else
        fn();
}

}  // namespace velmora
