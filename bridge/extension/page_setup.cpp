/*
 * Prepares a frame's script context when WebKit clears its window object. Every such frame gets a
 * focus watcher, whose reports pass through ReportEditableFocus to the view as a user message.
 * Frames whose address passes IsOwnPage then get the timer hold and window.external. One
 * PageSetup, made by StartPageSetup and handed over as the signal's data, serves them all.
 */
#include "bridge/extension/page_setup.h"

#include <webkit2/webkit-web-extension.h>

#include "bridge/extension/bridge_client.h"
#include "bridge/extension/extension_scripts.h"
#include "bridge/extension/script_external.h"
#include "bridge/page_origin.h"

namespace velmora {
namespace {

// The extension's state: made once and kept for the web process's life.
struct PageSetup {
    BridgeClients clients;
    std::string programFolder;
};

void ReportEditableFocus(gboolean editable, gpointer page) {
    WebKitUserMessage* msg = webkit_user_message_new("velmora-editable-focus", g_variant_new_boolean(editable));
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), msg, nullptr, nullptr, nullptr);
}

// focus_watch.js, called with the reporting function.
void WatchEditableFocus(JSCContext* ctx, WebKitWebPage* page) {
    JSCValue* report = jsc_value_new_function(ctx, nullptr, G_CALLBACK(ReportEditableFocus), page, nullptr,
                                              G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
    JSCValue* install = jsc_context_evaluate(ctx, extension_scripts::focus_watch, -1);
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, report, G_TYPE_NONE);
    if (done) g_object_unref(done);
    g_object_unref(install);
    g_object_unref(report);
    // Drops an exception raised by the watcher script, so that it does not stay pending in the
    // page's context.
    jsc_context_clear_exception(ctx);
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
    auto* setup = static_cast<PageSetup*>(data);
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    WatchEditableFocus(ctx, page);
    const char* uri = webkit_frame_get_uri(frame);
    // A frame with no address, or one outside the program's pages, keeps only the focus watcher.
    if (uri && IsOwnPage(uri, setup->programFolder)) {
        InstallTimerHold(ctx);
        DefineExternal(ctx, &setup->clients);
    }
    g_object_unref(ctx);
}

}  // namespace

void StartPageSetup(const std::string& socketPath, const std::string& programFolder) {
    // Must stay allocated: the signal handler holds this pointer, and the functions DefineExternal
    // makes hold the address of its clients.
    auto* setup = new PageSetup{BridgeClients(socketPath), programFolder};
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                     setup);
}

}  // namespace velmora
