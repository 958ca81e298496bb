#pragma once
// A page dialog: a modal window of its own showing one page in a web view
// with the same host rules as the main window's.  It reads its page, title,
// size and position from the main window's page dialog record.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmora {

class GtkHost;
struct PageDialogInfo;

class CPageDlg {
public:
    CPageDlg(GtkHost& host, PageDialogInfo& info);
    ~CPageDlg();
    CPageDlg(const CPageDlg&) = delete;
    CPageDlg& operator=(const CPageDlg&) = delete;

    // Shows the dialog and returns its result when it has ended.
    int DoModal();
    // Ends the dialog's modal run with `result`.
    void EndDialog(int result);

    GtkWindow* Window() const { return GTK_WINDOW(m_window); }
    WebKitWebView* View() const { return m_view; }

private:
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    void OnCancel();

    GtkHost& m_host;
    PageDialogInfo& m_info;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GMainLoop* m_loop = nullptr;
    int m_result = 0;
    bool m_ended = false;
};

}  // namespace velmora
