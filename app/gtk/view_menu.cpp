/*
 * Answers a context menu request on a view: editable fields keep the browser's menu, elsewhere the
 * program's own is built from kPopupMenu at first need and kept on the view. A chosen item hands
 * its command number to RunMenuCommandLater, so the command runs from the main loop after the
 * menu's signal handler has returned.
 */
#include "app/gtk/view_menu.h"
#include "app/texts.h"

#include "app/gtk/gtk_host.h"
#include "app/gtk/main_window_calls.h"
#include "app/gtk/popup_menu.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"

namespace velmora {
namespace {

constexpr const char* kCommandKey = "velmora-command";

void OnMenuItemActivate(GtkMenuItem* item, gpointer factory) {
    RunMenuCommandLater(*static_cast<WebViewFactory*>(factory),
                        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey)));
}

GtkWidget* BuildPopupMenu(GtkWidget* view, WebViewFactory* factory) {
    GtkWidget* menu = gtk_menu_new();
    for (const PopupMenuEntry& e : kPopupMenu) {
        GtkWidget* item;
        if (!e.label) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_mnemonic(MnemonicLabel(_(e.label)).c_str());
            // The number is packed into the pointer itself, so nothing has to be freed with the
            // item.
            g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(e.command));
            g_signal_connect(item, "activate", G_CALLBACK(OnMenuItemActivate), factory);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);  // destroyed with the view
    return menu;
}

}  // namespace

gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu*, GdkEvent* event,
                       WebKitHitTestResult* hit, gpointer factory) {
    // Text fields keep the browser's own edit menu.
    if (webkit_hit_test_result_context_is_editable(hit)) return FALSE;
    // No menu at all while a page dialog is open.
    GtkHost* host = static_cast<WebViewFactory*>(factory)->Host();
    // TRUE tells WebKit the request is handled, which keeps its own menu away too. With no host
    // the menu still opens.
    if (host && host->MainDlg().PageDialogOpen()) return TRUE;
    auto* menu = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), "velmora-popup"));
    if (!menu) {
        menu = BuildPopupMenu(GTK_WIDGET(view), static_cast<WebViewFactory*>(factory));
        // Stored without a destroy function, because the attachment to the view ends the menu.
        g_object_set_data(G_OBJECT(view), "velmora-popup", menu);
    }
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
    return TRUE;
}

}  // namespace velmora
