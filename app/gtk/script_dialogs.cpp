/*
 * Answers a page's alert and confirm dialogs with the host's message box. TRUE tells WebKit the
 * dialog has been dealt with; without a host, or for other kinds, FALSE leaves it to WebKit.
 */
#include "app/gtk/script_dialogs.h"

#include "app/gtk/gtk_host.h"
#include "app/gtk/view_data.h"
#include "app/gtk/view_factory.h"

namespace velmora {

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer factory) {
    IHost* host = static_cast<WebViewFactory*>(factory)->Host();
    if (!host) return FALSE;
    const char* text = webkit_script_dialog_get_message(dialog);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        host->MessageBox(text ? text : "", mb::kOk, kAlertCaption);
        return TRUE;
    // Only kIdOk counts as yes; any other result answers no.
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        // The same box, with a way to say no.
        webkit_script_dialog_confirm_set_confirmed(
            dialog, host->MessageBox(text ? text : "", mb::kOkCancel, kAlertCaption) == kIdOk);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace velmora
