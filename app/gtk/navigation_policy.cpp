#include "app/gtk/navigation_policy.h"

#include <cstring>
#include <string>

#include "app/gtk/downloads.h"
#include "app/gtk/gtk_host.h"
#include "app/gtk/view_data.h"
#include "app/gtk/view_factory.h"
#include "bridge/page_origin.h"

namespace velmora {
namespace {

bool IsWebAddress(const std::string& uri) {
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (g_ascii_strncasecmp(uri.c_str(), scheme, strlen(scheme)) == 0) return true;
    return false;
}

// The views show the program's own pages and nothing else: a link to the
// web that the person follows opens in their browser; any other way out
// (a script, a dropped address, a frame) is refused.
// A view made for a page from elsewhere follows the browser's own rules.
gboolean DecideNavigation(WebKitWebView* view, WebKitPolicyDecision* decision, WebViewFactory* factory) {
    if (g_object_get_data(G_OBJECT(view), kOutsideKey)) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string target = req ? webkit_uri_request_get_uri(req) : "";
    if (target == "about:blank" || IsOwnPage(target, factory->ProgramFolder())) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (IsWebAddress(target) && webkit_navigation_action_is_user_gesture(action))
        if (GtkHost* host = HostOf(view)) host->OpenWithDefaultHandler(target);
    return TRUE;
}

}  // namespace

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer factory) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return DecideNavigation(view, decision, static_cast<WebViewFactory*>(factory));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string target = req ? webkit_uri_request_get_uri(req) : "";
    const char* current = webkit_web_view_get_uri(view);
    const std::string& folder = static_cast<WebViewFactory*>(factory)->ProgramFolder();
    webkit_policy_decision_ignore(decision);
    if (current && IsOwnPage(current, folder) && IsDownloadableFile(target)) {
        StartDownload(view, target);
    } else if (IsWebAddress(target) && webkit_navigation_action_is_user_gesture(action)) {
        // A web link that asks for a new window opens in the person's browser.
        if (GtkHost* host = HostOf(view)) host->OpenWithDefaultHandler(target);
    }
    return TRUE;
}


}  // namespace velmora
