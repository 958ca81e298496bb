// The web-process half of window.external.  WebKit loads this module into
// every web process of the program and hands it the program's start-up
// data: the path of the program's private socket and the program folder.
#include <webkit2/webkit-web-extension.h>

#include "bridge/extension/page_setup.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                                const GVariant* userData) {
    auto* data = const_cast<GVariant*>(userData);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) return;
    const gchar* socketPath = nullptr;
    const gchar* programFolder = nullptr;
    g_variant_get(data, "(&s&s)", &socketPath, &programFolder);
    velmora::StartPageSetup(socketPath, programFolder);
}
