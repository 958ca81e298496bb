#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace velmora {

class CVelmoraDlg;
class GtkHost;
class WebViewFactory;

// The main window: caption "Velmora", centred, not resizable, minimisable,
// the program's icon, a title-bar menu with "About Velmora...", and a web
// view of 760 by 470 pixels inside a margin of one pixel.
class CMainWindowGtk {
public:
    CMainWindowGtk(CVelmoraDlg& dlg, GtkHost& host, WebViewFactory& factory);
    ~CMainWindowGtk();
    CMainWindowGtk(const CMainWindowGtk&) = delete;
    CMainWindowGtk& operator=(const CMainWindowGtk&) = delete;

    // Shows the window on the start page and returns when it has been closed.
    void Run();

private:
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnEndSignal(gpointer self);
    static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self);
    static gboolean OnFirstPaint(gpointer self);
    static void OnTitleChanged(WebKitWebView*, GParamSpec*, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void OnSongDropped(const std::string& path);
    void BuildTitleBar();
    void MeasureFrame();
    void TraceGeometry();

    CVelmoraDlg& m_dlg;
    GtkHost& m_host;
    WebViewFactory& m_factory;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_titleBar = nullptr;
    GtkWidget* m_client = nullptr;
    WebKitWebView* m_view = nullptr;
    GMainLoop* m_loop = nullptr;
    guint m_firstPaintSource = 0;
    bool m_trace = false;
};

}  // namespace velmora
