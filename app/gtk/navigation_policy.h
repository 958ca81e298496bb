#pragma once
// Where a view may go.  The views show the program's own pages and nothing
// else: a link to the web that the person follows opens in their browser;
// any other way out (a script, a dropped address, a frame) is refused, and
// a request for a new window is refused too, but for "Save a copy as..."
// (downloads.h).  A view made for a page from elsewhere follows the
// browser's own rules.
#include <webkit2/webkit2.h>

namespace velmora {

// "decide-policy" of a view; `factory` is its WebViewFactory.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer factory);

}  // namespace velmora
