#include "app/gtk/page_dlg.h"

#include <algorithm>

#include "app/gtk/bounds.h"
#include "app/gtk/desktop_rules.h"
#include "app/gtk/desktop_window.h"
#include "app/gtk/gtk_host.h"
#include "app/gtk/web_view_host.h"
#include "app/velmora_dlg.h"
#include "bridge/page_origin.h"

namespace velmora {

CPageDlg::CPageDlg(GtkHost& host, PageDialogInfo& info) : m_host(host), m_info(info) {}

CPageDlg::~CPageDlg() {
    if (m_window) gtk_widget_destroy(m_window);
    if (m_loop) g_main_loop_unref(m_loop);
}

int CPageDlg::DoModal() {
    const CVelmoraDlg& main = m_host.MainDlg();
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    GtkWidget* bar = gtk_header_bar_new();
    const std::string title = BoundMessageText(m_info.strTitle);
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":close");
    gtk_window_set_titlebar(win, bar);
    gtk_window_set_title(win, title.c_str());
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_modal(win, TRUE);
    gtk_window_set_transient_for(win, m_host.TopWindow());
    gtk_window_set_position(win, GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);

    // The record holds the window's outer size; the page fills the client
    // area, which is smaller by the main window's frame allowance less 2.
    int extraW = main.m_frameExtraWidth - 2;
    int extraH = main.m_frameExtraHeight - 2;
    // Whatever the page asked for, the dialog fits on the screen.
    WindowSize screen;
    GdkDisplay* display = gdk_display_get_default();
    GtkWindow* owner = m_host.TopWindow();
    GdkWindow* ownerWindow = owner ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
    GdkMonitor* monitor = ownerWindow ? gdk_display_get_monitor_at_window(display, ownerWindow)
                                      : gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        screen = {area.width, area.height};
    }
    // The page asked for its area at the plain text scale; it grows with the desktop's.
    const WindowSize asked = ScaledPageArea(int64_t{m_info.nWidth} - extraW, int64_t{m_info.nHeight} - extraH,
                                            PageZoomOf(m_window));
    WindowSize size = ClampDialogSize(asked.width, asked.height, screen,
                                      {std::max(0, extraW + 2), std::max(0, extraH + 2)});
    int width = size.width;
    int height = size.height;

    // The program's own pages get the bridge; a page from elsewhere (a web
    // address, a file outside res/) is shown without it.
    const bool own = IsOwnPage(PageAddress(m_info.strPage), m_host.Factory()->ProgramFolder());
    m_view = m_host.Factory()->Create(own ? WebViewFactory::Pages::Own : WebViewFactory::Pages::Outside);
    gtk_widget_set_size_request(GTK_WIDGET(m_view), width, height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
    LoadPage(m_view, m_info.strPage);

    m_loop = g_main_loop_new(nullptr, FALSE);
    m_host.PushModal(win, ActiveWindow::PageDialog, [this](int r) { EndDialog(r); });
    gtk_widget_show_all(m_window);
    if (!m_ended) g_main_loop_run(m_loop);
    m_host.PopModal(win);
    gtk_widget_hide(m_window);
    return m_result;
}

void CPageDlg::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    if (m_loop && g_main_loop_is_running(m_loop)) g_main_loop_quit(m_loop);
}

// The close box: the record forgets the dialog (its value stays for the
// opener) and the dialog ends.
void CPageDlg::OnCancel() {
    m_host.MainDlg().PageDialogClosed();
    EndDialog(2);
}

gboolean CPageDlg::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<CPageDlg*>(self)->OnCancel();
    return TRUE;
}

}  // namespace velmora
