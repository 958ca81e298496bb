#include "app/gtk/view_keys.h"

#include "app/gtk/desktop_window.h"
#include "app/gtk/key_filter.h"
#include "app/gtk/main_window_calls.h"
#include "app/gtk/view_data.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"

namespace velmora {

gboolean OnKey(GtkWidget* view, GdkEventKey* ev, gpointer factory) {
    KeyEvent key;
    key.editable = g_object_get_data(G_OBJECT(view), kEditableKey) != nullptr;
    key.press = ev->type == GDK_KEY_PRESS;
    key.keyval = ev->keyval;
    key.ctrl = (ev->state & GDK_CONTROL_MASK) != 0;
    key.shift = (ev->state & GDK_SHIFT_MASK) != 0;
    key.alt = (ev->state & GDK_MOD1_MASK) != 0;
    KeyVerdict verdict = FilterKey(key);
    if (verdict.quit) CloseProgramFrom(view);
    // A key the page leaves alone can come back to the view as the same
    // event (same time stamp); the help file opens once per key press.
    static guint32 lastHelpTime = 0;
    if (verdict.openHelp && (ev->time == GDK_CURRENT_TIME || ev->time != lastHelpTime)) {
        lastHelpTime = ev->time;
        RunOnMainWindowLater(*static_cast<WebViewFactory*>(factory), [](CVelmoraDlg& d) { d.OpenHelpFile(); });
    }
    if (verdict.command != EditCommand::None)
        webkit_web_view_execute_editing_command(
            WEBKIT_WEB_VIEW(view),
            verdict.command == EditCommand::Undo ? WEBKIT_EDITING_COMMAND_UNDO : WEBKIT_EDITING_COMMAND_REDO);
    return verdict.consume ? TRUE : FALSE;
}

// The page reports where its keyboard focus is (the bridge extension
// watches focus changes); a new page starts without an editable focus.
gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* msg, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(msg), kEditableKey) != 0) return FALSE;
    GVariant* p = webkit_user_message_get_parameters(msg);
    bool editable = p && g_variant_is_of_type(p, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(p);
    g_object_set_data(G_OBJECT(view), kEditableKey, GINT_TO_POINTER(editable ? 1 : 0));
    return TRUE;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED) g_object_set_data(G_OBJECT(view), kEditableKey, nullptr);
}
}  // namespace velmora
