#include "app/gtk/desktop_window.h"

#include <cmath>

#include "app/gtk/desktop_rules.h"
#include "common/program_paths.h"
#include "common/user_folders.h"

namespace velmora {
namespace {

// Steps between the windows of copies: clear of the title bar above.
constexpr int kSlotStep = 48;
constexpr const char* kWorkingFolderPrefix = "run-";

struct PageFit {
    GtkWindow* window;
    GtkWidget* client;
    WebKitWebView* view;
    WindowSize page;
    int margin;
    GdkScreen* screen = nullptr;
    GtkSettings* settings = nullptr;
    gulong resolutionHandler = 0, dpiHandler = 0;
    ~PageFit() {
        if (resolutionHandler) g_signal_handler_disconnect(screen, resolutionHandler);
        if (dpiHandler) g_signal_handler_disconnect(settings, dpiHandler);
    }
};

GdkMonitor* MonitorOf(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gw = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

ScreenArea WorkArea(GtkWidget* widget) {
    ScreenArea area;
    if (GdkMonitor* monitor = MonitorOf(widget)) {
        GdkRectangle r;
        gdk_monitor_get_workarea(monitor, &r);
        area = {r.x, r.y, r.width, r.height};
    }
    return area;
}

void Fit(PageFit* fit) {
    const double zoom = PageZoomOf(GTK_WIDGET(fit->window));
    // The frame round the page area: what the window asks for beyond it
    // (the title bar, the border, any shadow).
    GtkRequisition window, client;
    gtk_widget_get_preferred_size(GTK_WIDGET(fit->window), nullptr, &window);
    gtk_widget_get_preferred_size(fit->client, nullptr, &client);
    const WindowSize frame{std::max(0, window.width - client.width), std::max(0, window.height - client.height)};
    const ScreenArea area = WorkArea(GTK_WIDGET(fit->window));
    const WindowSize withMargin{fit->page.width + 2 * fit->margin, fit->page.height + 2 * fit->margin};
    const double shown = ZoomThatFits(withMargin, zoom, frame, {area.width, area.height});
    const WindowSize size = ScaledPageArea(fit->page.width, fit->page.height, shown);
    gtk_widget_set_size_request(GTK_WIDGET(fit->view), size.width, size.height);
    gtk_widget_set_size_request(fit->client, size.width + 2 * fit->margin, size.height + 2 * fit->margin);
    // Zoomed out only when the text scale's page would not fit the screen.
    webkit_web_view_set_zoom_level(fit->view, shown < zoom ? shown / zoom : 1.0);
}

void OnResolutionChanged(GObject*, GParamSpec*, gpointer fit) { Fit(static_cast<PageFit*>(fit)); }

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer fit) {
    Fit(static_cast<PageFit*>(fit));
    return FALSE;
}

gboolean SendCloseBox(gpointer data) {
    auto* window = static_cast<GtkWidget*>(data);
    if (GdkWindow* gw = gtk_widget_get_window(window)) {
        // The very event the close box sends, handed to the window's own
        // handler even while one of its modal windows is open.
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gw));
        event->any.send_event = TRUE;
        gboolean handled = FALSE;
        g_signal_emit_by_name(window, "delete-event", event, &handled);
        gdk_event_free(event);
    }
    g_object_unref(window);
    return G_SOURCE_REMOVE;
}

}  // namespace

double PageZoomOf(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    return TextZoomForResolution(screen ? gdk_screen_get_resolution(screen) : -1);
}

void FitPageAreaToTextScale(GtkWindow* window, GtkWidget* client, WebKitWebView* view, int pageWidth,
                            int pageHeight, int margin) {
    auto* fit = new PageFit{window, client, view, {pageWidth, pageHeight}, margin};
    Fit(fit);
    // The desktop's settings may arrive, or change, after the window is made:
    // the web view follows them, and so does its size.
    fit->screen = gtk_widget_get_screen(GTK_WIDGET(window));
    fit->settings = gtk_settings_get_for_screen(fit->screen);
    fit->resolutionHandler =
        g_signal_connect(fit->screen, "notify::resolution", G_CALLBACK(OnResolutionChanged), fit);
    fit->dpiHandler = g_signal_connect(fit->settings, "notify::gtk-xft-dpi", G_CALLBACK(OnResolutionChanged), fit);
    // Goes with the window, and with it the watch on the screen.
    g_object_set_data_full(G_OBJECT(window), "velmora-page-fit", fit,
                           [](gpointer p) { delete static_cast<PageFit*>(p); });
    // Once shown, the frame round the page is known: fit again.
    g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), fit);
}

void PlaceApartFromOtherCopies(GtkWindow* window) {
    const std::string own = TempFolder();
    if (own.empty()) return;
    const char* display = gdk_display_get_name(gtk_widget_get_display(GTK_WIDGET(window)));
    const int slot =
        TakeWindowSlot(WorkingFoldersBase(UserEnvFromProcess()), kWorkingFolderPrefix, own, display ? display : "");
    if (slot == 0) return;  // the first copy's window stays centred
    GtkRequisition size;
    gtk_widget_get_preferred_size(GTK_WIDGET(window), nullptr, &size);
    const Position at = SlotPosition({size.width, size.height}, WorkArea(GTK_WIDGET(window)), slot, kSlotStep);
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, at.x, at.y);
}

void CloseProgramFrom(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (!GTK_IS_WINDOW(top)) return;
    // The main window owns every other window of the program.
    GtkWindow* main = GTK_WINDOW(top);
    while (GtkWindow* owner = gtk_window_get_transient_for(main)) main = owner;
    g_idle_add(SendCloseBox, g_object_ref(main));
}

}  // namespace velmora
