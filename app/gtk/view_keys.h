#pragma once
// The keys of a view: the keyboard filter (FilterKey) decides which keys
// reach the page, from where the page reports its keyboard focus to be.
#include <webkit2/webkit2.h>

namespace velmora {

// "key-press-event" and "key-release-event" of a view; `factory` is its WebViewFactory.
gboolean OnKey(GtkWidget* view, GdkEventKey* ev, gpointer factory);
// "user-message-received": the page's report of its keyboard focus.
gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* msg, gpointer);
// "load-changed": a new page starts without an editable focus.
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer);

}  // namespace velmora
