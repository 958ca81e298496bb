#include "app/gtk/main_window.h"
#include "app/texts.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "app/gtk/desktop_window.h"
#include "app/gtk/gtk_host.h"
#include "app/gtk/main_window_calls.h"
#include "app/gtk/page_drops.h"
#include "app/gtk/page_recovery.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"
#include "jobs/jobs.h"

namespace velmora {
namespace {

constexpr int kPageWidth = 760;
constexpr int kPageHeight = 470;
constexpr int kMargin = 1;

// The program's icon, beside the pages.
std::string IconPath(const std::string& programFolder) { return programFolder + "/res/velmora.png"; }

}  // namespace

CMainWindowGtk::CMainWindowGtk(CVelmoraDlg& dlg, GtkHost& host, WebViewFactory& factory)
    : m_dlg(dlg), m_host(host), m_factory(factory), m_trace(std::getenv("VELMORA_TRACE_SHELL") != nullptr) {}

CMainWindowGtk::~CMainWindowGtk() {
    if (m_firstPaintSource) g_source_remove(m_firstPaintSource);
    m_host.SetMainWindow(nullptr, nullptr);
    // The page's web process ends with the window.  Left to notice by itself
    // that its page has gone, it runs on for a second or two after the
    // program has ended; its end here is no crash to recover from.
    if (m_view) {
        g_signal_handlers_disconnect_matched(m_view, G_SIGNAL_MATCH_ID,
                                             g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0,
                                             nullptr, nullptr, nullptr);
        webkit_web_view_terminate_web_process(m_view);
    }
    if (m_window) gtk_widget_destroy(m_window);
    if (m_loop) g_main_loop_unref(m_loop);
}

void CMainWindowGtk::BuildTitleBar() {
    m_titleBar = gtk_header_bar_new();
    GtkHeaderBar* bar = GTK_HEADER_BAR(m_titleBar);
    gtk_header_bar_set_title(bar, "Velmora");
    gtk_header_bar_set_show_close_button(bar, TRUE);
    gtk_header_bar_set_decoration_layout(bar, ":minimize,close");  // no maximise

    // The window menu: the program's icon opens it, as on other desktops.
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* about = gtk_menu_item_new_with_mnemonic(_("_About Velmora..."));
    g_signal_connect(about, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer factory) {
        RunOnMainWindowLater(*static_cast<WebViewFactory*>(factory), [](CVelmoraDlg& d) { d.ShowAboutBox(); });
    }), &m_factory);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), about);
    gtk_widget_show_all(menu);

    GtkWidget* button = gtk_menu_button_new();
    gtk_widget_set_tooltip_text(button, "Velmora");
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), menu);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(IconPath(m_dlg.ProgramFolder()).c_str(), 16, 16, nullptr);
    GtkWidget* image = icon ? gtk_image_new_from_pixbuf(icon) : gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU);
    if (icon) g_object_unref(icon);
    gtk_button_set_image(GTK_BUTTON(button), image);
    gtk_header_bar_pack_start(bar, button);
}

void CMainWindowGtk::Run() {
    m_loop = g_main_loop_new(nullptr, FALSE);
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    m_host.SetMainWindow(win, m_loop);

    BuildTitleBar();
    gtk_window_set_titlebar(win, m_titleBar);
    gtk_window_set_title(win, "Velmora");
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_icon_from_file(win, IconPath(m_dlg.ProgramFolder()).c_str(), nullptr);

    // The client area: the page area and a margin of one pixel around it.
    // Both grow with the desktop's text scale, so the page stays whole.
    m_client = gtk_fixed_new();
    m_view = m_factory.Create();
    gtk_fixed_put(GTK_FIXED(m_client), GTK_WIDGET(m_view), kMargin, kMargin);
    gtk_container_add(GTK_CONTAINER(m_window), m_client);
    FitPageAreaToTextScale(win, m_client, m_view, kPageWidth, kPageHeight, kMargin);
    RecoverMainPageWhenItsProcessEnds(m_view, m_dlg);

    // A song dropped anywhere on the window takes the road a song named on
    // the command line takes: the start page begins again with it.
    InterceptDrops(m_window);
    auto onSong = [this](const std::string& path) { OnSongDropped(path); };
    SetSongDropHandler(GTK_WIDGET(m_view), onSong);
    SetSongDropHandler(m_window, onSong);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
    // Asked to end from outside (logout, Ctrl+C, kill): end as by the close box.
    guint signalSources[] = {g_unix_signal_add(SIGTERM, OnEndSignal, this),
                             g_unix_signal_add(SIGINT, OnEndSignal, this),
                             g_unix_signal_add(SIGHUP, OnEndSignal, this)};
    g_signal_connect_after(m_window, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
    if (m_trace) g_signal_connect(m_view, "notify::title", G_CALLBACK(OnTitleChanged), this);

    m_dlg.InitSettingsAtStartup();
    LoadPage(m_view, m_dlg.StartPage());
    m_dlg.m_bFirstPaint = true;

    PlaceApartFromOtherCopies(win);
    gtk_widget_show_all(m_window);
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    g_main_loop_run(m_loop);
    for (guint id : signalSources) g_source_remove(id);
}

void CMainWindowGtk::OnSongDropped(const std::string& path) {
    // Not while a page dialog or a box waits for an answer.
    if (m_host.GetActiveWindow() != ActiveWindow::Main) return;
    m_dlg.BreakAsyncOperation();
    EndRecordedChildren(*m_dlg.m_jobs);
    m_dlg.m_clFileName = path;
    LoadPage(m_view, m_dlg.StartPage());
    gtk_window_present(GTK_WINDOW(m_window));
}

gboolean CMainWindowGtk::OnEndSignal(gpointer self) {
    OnDelete(nullptr, nullptr, self);
    return G_SOURCE_CONTINUE;
}

// The close box ends the program; the tool children the jobs recorded end
// with it rather than run on unowned.
gboolean CMainWindowGtk::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<CMainWindowGtk*>(self);
    EndRecordedChildren(*w->m_dlg.m_jobs);
    w->m_host.EndMainWindow(kIdOk);
    return TRUE;
}

gboolean CMainWindowGtk::OnDraw(GtkWidget* widget, cairo_t*, gpointer self) {
    auto* w = static_cast<CMainWindowGtk*>(self);
    GdkWindow* gw = gtk_widget_get_window(widget);
    bool minimised = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
    // The tip check may open a dialog: it runs after this paint, not in it.
    if (w->m_dlg.m_bFirstPaint && !minimised && !w->m_firstPaintSource)
        w->m_firstPaintSource = g_idle_add(OnFirstPaint, w);
    return FALSE;
}

gboolean CMainWindowGtk::OnFirstPaint(gpointer self) {
    auto* w = static_cast<CMainWindowGtk*>(self);
    w->m_firstPaintSource = 0;
    w->MeasureFrame();
    if (w->m_trace) w->TraceGeometry();
    w->m_dlg.FirstPaintTipCheck();
    return G_SOURCE_REMOVE;
}

// The frame allowance page dialogs are sized with: the window's outer size
// less its client area, plus 2.  The outer size is what the user sees: the
// title bar, the client area and the border that GTK draws around them, or
// any frame the window manager adds.  With a compositing desktop the window
// also holds a transparent shadow, which is not part of that size.
void CMainWindowGtk::MeasureFrame() {
    GdkWindow* gw = gtk_widget_get_window(m_window);
    if (!gw) return;
    GtkAllocation bar, client;
    gtk_widget_get_allocation(m_titleBar, &bar);
    gtk_widget_get_allocation(m_client, &client);
    int outerW = gdk_window_get_width(gw);
    int outerH = gdk_window_get_height(gw);
    if (gdk_screen_is_composited(gtk_widget_get_screen(m_window))) {
        outerW = bar.width;
        outerH = client.y + client.height - bar.y;
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    outerW += std::max(0, frame.width - gdk_window_get_width(gw));
    outerH += std::max(0, frame.height - gdk_window_get_height(gw));
    m_dlg.m_frameExtraWidth = outerW - client.width + 2;
    m_dlg.m_frameExtraHeight = outerH - client.height + 2;
}

void CMainWindowGtk::TraceGeometry() {
    GtkAllocation client, view;
    gtk_widget_get_allocation(m_client, &client);
    gtk_widget_get_allocation(GTK_WIDGET(m_view), &view);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(m_view), m_client, 0, 0, &x, &y);
    std::printf("SHELL: geometry client=%dx%d view=%dx%d+%d+%d frameExtra=%dx%d\n", client.width,
                client.height, view.width, view.height, x, y, m_dlg.m_frameExtraWidth, m_dlg.m_frameExtraHeight);
    std::fflush(stdout);
}

// With VELMORA_TRACE_SHELL set, page titles go to standard output: a page
// without the bridge can still tell a test what it found.
void CMainWindowGtk::OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    std::printf("SHELL: title %s\n", title ? title : "");
    std::fflush(stdout);
}

void CMainWindowGtk::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<CMainWindowGtk*>(self);
    if (event == WEBKIT_LOAD_FINISHED && w->m_trace) {
        std::printf("SHELL: loaded %s\n", webkit_web_view_get_uri(view));
        std::fflush(stdout);
    }
}

}  // namespace velmora

