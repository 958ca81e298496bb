#pragma once
// The program's popup menu over its pages, in place of the browser's: text
// fields keep the browser's edit menu, and there is no menu at all while a
// page dialog is open.
#include <webkit2/webkit2.h>

namespace velmora {

// "context-menu" of a view; `factory` is its WebViewFactory.
gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit,
                       gpointer factory);

}  // namespace velmora
