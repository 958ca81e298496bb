#include "app/gtk/gtk_host.h"

#include <algorithm>

#include "app/gtk/file_patterns.h"
#include "app/gtk/message_box_style.h"
#include "app/gtk/page_dlg.h"
#include "app/velmora_dlg.h"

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

}  // namespace

void GtkHost::SetMainWindow(GtkWindow* window, GMainLoop* loop) {
    m_main = window;
    m_mainLoop = loop;
}

GtkWindow* GtkHost::TopWindow() const { return m_modals.empty() ? m_main : m_modals.back().window; }

void GtkHost::PushModal(GtkWindow* window, ActiveWindow kind, std::function<void(int)> end) {
    m_modals.push_back({window, kind, std::move(end)});
}

void GtkHost::PopModal(GtkWindow* window) {
    auto it = std::find_if(m_modals.begin(), m_modals.end(), [&](const Modal& m) { return m.window == window; });
    if (it != m_modals.end()) m_modals.erase(it);
}

int GtkHost::MessageBox(const std::string& text, int style, const std::string& caption) {
    MessageBoxLayout layout = DescribeMessageBox(style);
    if (!layout.valid) return 0;  // an unknown button set shows nothing

    GtkWidget* box = gtk_message_dialog_new(TopWindow(), GTK_DIALOG_MODAL, MessageTypeFor(layout.icon),
                                            GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    for (const MessageButton& b : layout.buttons) gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.id);
    gtk_dialog_set_default_response(GTK_DIALOG(box), layout.defaultId);
    if (!layout.closeId) gtk_window_set_deletable(GTK_WINDOW(box), FALSE);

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

std::string GtkHost::SelectMediaFile() {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(kSelectMediaTitle, TopWindow(), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                     GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_local_only(fc, TRUE);
    gtk_file_chooser_set_select_multiple(fc, FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    GtkFileFilter* first = nullptr;
    for (const MediaFilter& f : kMediaFilters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.description);
        for (const std::string& p : SplitPatterns(f.patterns))
            gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(p).c_str());
        gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
        if (!first) first = filter;
    }
    if (first) gtk_file_chooser_set_filter(fc, first);

    PushModal(GTK_WINDOW(chooser), ActiveWindow::Other,
              [chooser](int) { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL); });
    std::string path;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(fc);
        // Only a file that exists is an answer.
        if (name && g_file_test(name, G_FILE_TEST_IS_REGULAR)) path = name;
        g_free(name);
    }
    PopModal(GTK_WINDOW(chooser));
    gtk_widget_destroy(chooser);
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
    for (auto it = open.rbegin(); it != open.rend(); ++it) it->end(2);
    if (m_mainLoop) g_main_loop_quit(m_mainLoop);
}

void GtkHost::EndPageDialog(PageDialogInfo& info, int result) {
    if (info.pDialog) info.pDialog->EndDialog(result);
}

void GtkHost::EndActiveDialog(int result) {
    if (!m_modals.empty()) m_modals.back().end(result);
}

void GtkHost::RunPageDialog(PageDialogInfo& info) {
    if (m_ending) return;  // the program is ending: no new page dialogs
    CPageDlg dialog(*this, info);
    info.pDialog = &dialog;
    dialog.DoModal();
    if (info.pDialog == &dialog) info.pDialog = nullptr;
}

}  // namespace velmora
