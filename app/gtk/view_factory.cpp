#include "app/gtk/view_factory.h"
#include "app/texts.h"

#include <cstdlib>

#include "app/gtk/gtk_host.h"
#include "app/gtk/navigation_policy.h"
#include "app/gtk/page_drops.h"
#include "app/gtk/page_recovery.h"
#include "app/gtk/script_dialogs.h"
#include "app/gtk/view_data.h"
#include "app/gtk/view_keys.h"
#include "app/gtk/view_menu.h"

namespace velmora {
namespace {

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer factory) {
    OnViewProcessEnded(view, reason, static_cast<WebViewFactory*>(factory)->Host());
}

void ApplySettings(WebKitWebView* view) {
    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(s, TRUE);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    webkit_settings_set_enable_caret_browsing(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, std::getenv("VELMORA_CONSOLE") != nullptr);
    NoGlCompositing(s);
}

}  // namespace

void NoGlCompositing(WebKitSettings* s) {
    // The pages are small documents whose waveforms the page draws pixel by
    // pixel on the processor.  A GL compositor and GPU canvases buy nothing
    // there and cost the web process a GL context, shader compilers and
    // texture copies: about a third of its memory on a long song, and,
    // where GL is rendered in software (no GPU, a remote display), most of
    // a core while the waveform fills in, most of it compiling shaders.
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

GtkHost* HostOf(WebKitWebView* view) {
    auto* factory = static_cast<WebViewFactory*>(g_object_get_data(G_OBJECT(view), kFactoryKey));
    return factory ? factory->Host() : nullptr;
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
    // Its settings are given at construction: a page made with the
    // defaults and switched to drawing without the GL compositor
    // afterwards brings the shared web process down.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_firstOwn, "settings",
                                              webkit_web_view_get_settings(m_firstOwn), nullptr));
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
