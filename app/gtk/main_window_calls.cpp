/*
 * Each of the three calls puts its work in a heap-allocated LaterCall and queues it as a GLib idle
 * source, which RunLater runs once and frees.
 */
#include "app/gtk/main_window_calls.h"

#include "app/gtk/gtk_host.h"
#include "app/gtk/popup_menu.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"

namespace velmora {
namespace {

// The factory is held by bare pointer, so it must outlive the queued call.
struct LaterCall {
    WebViewFactory* factory = nullptr;
    void (*fn)(CVelmoraDlg&) = nullptr;
    int command = 0;
    std::function<void()> call;
};

gboolean RunLater(gpointer data) {
    auto* call = static_cast<LaterCall*>(data);
    if (GtkHost* host = call->factory->Host()) {
        // An empty function given to RunWhileMainWindowLater would fall through to menu command 0.
        if (call->call)
            call->call();
        else if (call->fn)
            call->fn(host->MainDlg());
        else
            RunMenuCommand(host->MainDlg(), call->command);
    }
    delete call;
    // Removing the source keeps GLib from calling again with the deleted record.
    return G_SOURCE_REMOVE;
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

}  // namespace velmora
