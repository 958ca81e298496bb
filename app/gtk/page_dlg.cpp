#include "app/gtk/page_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/gtk/bounds.h"
#include "bridge/bridge_server.h"
#include "app/gtk/desktop_rules.h"
#include "app/gtk/desktop_window.h"
#include "app/gtk/gtk_host.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"
#include "bridge/page_origin.h"

namespace velmora {
namespace {

// The background of the program's pages (velmora.css), shown until the
// page paints; a page from elsewhere gets a browser's white.
constexpr GdkRGBA kOwnPageBackground{0x14 / 255.0, 0x19 / 255.0, 0x25 / 255.0, 1.0};
constexpr GdkRGBA kOutsidePageBackground{1.0, 1.0, 1.0, 1.0};
// A page that has not loaded by then shows as it is.
constexpr guint kShowAtTheLatestMs = 1500;

// With VELMORA_TRACE_SHELL set, the dialog's steps go to standard output.
void Trace(const char* what) {
    if (!std::getenv("VELMORA_TRACE_SHELL")) return;
    std::printf("SHELL: page dialog %s %lld\n", what, static_cast<long long>(g_get_real_time()));
    std::fflush(stdout);
}

}  // namespace

CPageDlg::CPageDlg(GtkHost& host, PageDialogInfo& info) : m_host(host), m_info(info) {}

CPageDlg::~CPageDlg() {
    if (m_showTimeout) g_source_remove(m_showTimeout);
    for (GdkEvent* ev : m_earlyKeys) gdk_event_free(ev);
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_grabbed && m_window) gtk_grab_remove(m_window);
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
    // address, a file outside res/) is shown without it.  An own page shares
    // the main view's web process, which keeps running while its page waits
    // for this dialog's value; only a page blocked in another call (which
    // would hold the dialog up too) makes it take a process of its own.
    const bool own = IsOwnPage(PageAddress(m_info.strPage), m_host.Factory()->ProgramFolder());
    if (!own)
        m_view = m_host.Factory()->Create(WebViewFactory::Pages::Outside);
    else if (BridgeServer::BlockingCallInProgress())
        m_view = m_host.Factory()->Create(WebViewFactory::Pages::Own);
    else
        m_view = m_host.Factory()->CreateSharing();
    webkit_web_view_set_background_color(m_view, own ? &kOwnPageBackground : &kOutsidePageBackground);
    gtk_widget_set_size_request(GTK_WIDGET(m_view), width, height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnEarlyKey), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK(OnEarlyKey), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    LoadPage(m_view, m_info.strPage);
    Trace("opening");

    m_loop = g_main_loop_new(nullptr, FALSE);
    m_host.PushModal(win, ActiveWindow::PageDialog, [this](int r) { EndDialog(r); });
    // Until the window shows, the program's other windows take no input and
    // keys come here.
    gtk_widget_show_all(bar);
    gtk_widget_show(GTK_WIDGET(m_view));
    gtk_widget_realize(m_window);
    gtk_grab_add(m_window);
    m_grabbed = true;
    m_showTimeout = g_timeout_add(kShowAtTheLatestMs, OnShowTimeout, this);
    if (!m_ended) g_main_loop_run(m_loop);
    if (m_grabbed) gtk_grab_remove(m_window);
    m_grabbed = false;
    m_host.PopModal(win);
    Trace("closed");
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
    m_host.MainDlg().SetPageDialog(PageDialogPhase::Closed);
    EndDialog(kIdCancel);
}

gboolean CPageDlg::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<CPageDlg*>(self)->OnCancel();
    return TRUE;
}

// Keys before the window shows: Esc closes the dialog (as the page's Esc
// does), anything else waits for the page.
gboolean CPageDlg::OnEarlyKey(GtkWidget*, GdkEventKey* ev, gpointer self) {
    auto* dlg = static_cast<CPageDlg*>(self);
    if (dlg->m_shown) return FALSE;
    if (ev->keyval == GDK_KEY_Escape) {
        if (ev->type == GDK_KEY_PRESS && !dlg->m_ended) {
            Trace("cancelled before showing");
            dlg->OnCancel();
        }
        return TRUE;
    }
    dlg->m_earlyKeys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(ev)));
    return TRUE;
}

void CPageDlg::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<CPageDlg*>(self)->ShowNow();
}

gboolean CPageDlg::OnShowTimeout(gpointer self) {
    auto* dlg = static_cast<CPageDlg*>(self);
    dlg->m_showTimeout = 0;
    dlg->ShowNow();
    return G_SOURCE_REMOVE;
}

void CPageDlg::ShowNow() {
    if (m_shown || m_ended) return;
    m_shown = true;
    if (m_showTimeout) g_source_remove(m_showTimeout);
    m_showTimeout = 0;
    gtk_widget_show_all(m_window);  // a modal window: it holds the input from now on
    gtk_window_present(GTK_WINDOW(m_window));
    gtk_grab_remove(m_window);
    m_grabbed = false;
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    // The first frame after the window shows (for the benchmarks).
    gtk_widget_add_tick_callback(m_window, [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean {
        Trace("shown");
        return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
    // Keys pressed before reach the page now, in their order.
    GdkWindow* target = gtk_widget_get_window(m_window);
    std::vector<GdkEvent*> keys;
    keys.swap(m_earlyKeys);
    for (GdkEvent* ev : keys) {
        if (target) {
            if (ev->key.window) g_object_unref(ev->key.window);
            ev->key.window = GDK_WINDOW(g_object_ref(target));
            gtk_main_do_event(ev);
        }
        gdk_event_free(ev);
    }
}

}  // namespace velmora
