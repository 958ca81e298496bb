#pragma once
// alert() and confirm() of a page: a box captioned "  Velmora" with one OK
// button, and the same box with a way to say no.
#include <webkit2/webkit2.h>

namespace velmora {

// "script-dialog" of a view; `factory` is its WebViewFactory.
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer factory);

}  // namespace velmora
