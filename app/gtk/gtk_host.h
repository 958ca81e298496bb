#pragma once
// IHost on GTK: message boxes, the song chooser, the desktop's default
// handler, and the record of which of the program's windows is on top.
//
// The program's modal windows (message boxes, the file chooser, page
// dialogs) form a stack above the main window; the top of that stack is the
// program's active window, whether or not the desktop has given it focus.
// A page's call that opens one waits for its answer with its web process
// running (bridge/waiting_calls.h).
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/host.h"

namespace velmora {

class CVelmoraDlg;
class WebViewFactory;

class GtkHost : public IHost {
public:
    // `dlg` is the main window's state, which the host's windows serve.
    GtkHost(CVelmoraDlg& dlg, WebViewFactory* factory) : m_dlg(dlg), m_factory(factory) {}
    ~GtkHost() override = default;

    CVelmoraDlg& MainDlg() const { return m_dlg; }

    // The main window and the loop that runs it.
    void SetMainWindow(GtkWindow* window, GMainLoop* loop);
    // The window new modal windows belong to: the top of the stack.
    GtkWindow* TopWindow() const;
    WebViewFactory* Factory() const { return m_factory; }

    // A modal window of the program, from when it shows until it ends;
    // `end` ends it with a result.
    void PushModal(GtkWindow* window, ActiveWindow kind, std::function<void(int)> end);
    void PopModal(GtkWindow* window);
    // Runs a GTK dialog of the program as one of its modal windows, so that
    // closing the program (the close box, SIGTERM) ends it as cancelled.
    int RunDialog(GtkDialog* dialog);
    // The same for a file chooser of the desktop's kind (GtkFileChooserNative:
    // the desktop's portal where the desktop asks for it, GTK's own chooser
    // otherwise); its response, GTK_RESPONSE_CANCEL when the program ended it.
    // `shown`, when given, runs once the dialog shows.
    int RunNativeDialog(GtkNativeDialog* dialog, const std::function<void()>& shown = {});
    // A window of the program that is not modal (the help window, the
    // "Fatal Error" box): it lives on its own until it is closed, and is
    // destroyed when the main window ends.
    void AddCompanion(GtkWindow* window);

    int MessageBox(const std::string& text, int style, const std::string& caption) override;
    void ShowUnownedMessage(const std::string& text, int style, const std::string& caption,
                            std::function<void()> closed) override;
    bool ShowHelpWindow(const std::string& helpFolder) override;
    std::string SelectMediaFile() override;
    bool OpenWithDefaultHandler(const std::string& uri) override;
    ActiveWindow GetActiveWindow() override;
    void EndMainWindow(int result) override;
    void EndPageDialog(PageDialogInfo& info, int result) override;
    void EndActiveDialog(int result) override;
    void RunPageDialog(PageDialogInfo& info, const std::function<void(PageDialogEnd*)>& running) override;
    void RunSoon(std::function<void()> fn) override;

    int MainResult() const { return m_mainResult; }

private:
    struct Modal {
        const void* key;     // the window, or the native dialog
        GtkWindow* window;   // null for a native dialog, whose window is not ours to own
        ActiveWindow kind;
        std::function<void(int)> end;
    };
    void PopModalKey(const void* key);

    CVelmoraDlg& m_dlg;
    WebViewFactory* m_factory;
    GtkWindow* m_main = nullptr;
    GMainLoop* m_mainLoop = nullptr;
    int m_mainResult = 0;
    bool m_ending = false;  // the main window has been told to end
    std::vector<Modal> m_modals;
    std::vector<GtkWindow*> m_companions;
    GtkWindow* m_help = nullptr;
    // The folder the song chooser last chose from (it opens there again).
    std::string m_songFolder;
};

}  // namespace velmora
