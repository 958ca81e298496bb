#pragma once
// A page dialog: a modal window of its own showing one page in a web view
// with the same host rules as the main window's.  It reads its page, title,
// size and position from the main window's page dialog record.
//
// The window shows once its page has loaded, on the page's own background,
// so it never shows empty.  Until then the program's other windows take no
// input; Esc pressed meanwhile closes the dialog, and other keys reach the
// page once it shows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "app/host.h"

namespace velmora {

class GtkHost;
struct PageDialogInfo;

class CPageDlg : public PageDialogEnd {
public:
    CPageDlg(GtkHost& host, PageDialogInfo& info);
    ~CPageDlg();
    CPageDlg(const CPageDlg&) = delete;
    CPageDlg& operator=(const CPageDlg&) = delete;

    // Shows the dialog and returns its result when it has ended.
    int DoModal();
    // Ends the dialog's modal run with `result`.
    void EndDialog(int result) override;

    GtkWindow* Window() const { return GTK_WINDOW(m_window); }
    WebKitWebView* View() const { return m_view; }

private:
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnEarlyKey(GtkWidget*, GdkEventKey* ev, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnShowTimeout(gpointer self);
    void OnCancel();
    void ShowNow();

    GtkHost& m_host;
    PageDialogInfo& m_info;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GMainLoop* m_loop = nullptr;
    int m_result = 0;
    bool m_ended = false;
    bool m_shown = false;
    bool m_grabbed = false;
    guint m_showTimeout = 0;
    std::vector<GdkEvent*> m_earlyKeys;  // keys pressed before the window showed
};

}  // namespace velmora
