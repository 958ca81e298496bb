#pragma once
// Every web view of the program (the main window's and each page dialog's)
// is made here, so all of them follow the same host rules:
//   - the bridge extension gives window.external to the program's own pages;
//   - the program's popup menu replaces the browser's (text fields keep the
//     browser's edit menu; no menu at all while a page dialog is open);
//   - the keyboard filter (FilterKey) decides which keys reach the page;
//   - alert() shows a box captioned "  Velmora" with one OK button;
//   - no browser chrome: no developer tools, no new windows, no gestures;
//   - only the program's own pages are shown: web links open in the
//     person's browser, and drops from other programs never reach a page.
// Each view gets its own web context and so its own web process: a page
// blocked in a modal call never stops another view's page.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace velmora {

class CVelmoraDlg;
class GtkHost;

class WebViewFactory {
public:
    // `extensionFolder` holds the bridge extension; `socketPath` is the
    // bridge server's socket.
    WebViewFactory(std::string programFolder, std::string extensionFolder, std::string socketPath);
    ~WebViewFactory();
    WebViewFactory(const WebViewFactory&) = delete;
    WebViewFactory& operator=(const WebViewFactory&) = delete;

    // The host shows alert boxes and leads to the main window; it is set
    // while the main window runs, and nullptr before and after.
    void SetHost(GtkHost* host) { m_host = host; }
    GtkHost* Host() const { return m_host; }

    // What a view shows: the program's own pages (with window.external), or
    // a page from elsewhere that a page dialog was given (a web address, a
    // file outside res/): that one is shown under the browser's own rules,
    // and its web process has no way to the program at all.
    enum class Pages { Own, Outside };

    // A new web view with the host rules; the caller owns the floating reference
    // (add it to a container).
    WebKitWebView* Create(Pages pages = Pages::Own);

    const std::string& ProgramFolder() const { return m_programFolder; }

private:
    WebKitWebContext* NewContext(Pages pages);

    std::string m_programFolder;
    std::string m_extensionFolder;
    std::string m_socketPath;
    GtkHost* m_host = nullptr;
};

// Drops from other programs on `widget` never reach a page: a song file
// goes to the widget's song handler (SetSongDropHandler), anything else
// does nothing.  Every view of the factory has this already.
void InterceptDrops(GtkWidget* widget);
void SetSongDropHandler(GtkWidget* widget, std::function<void(const std::string&)> onSong);

// Shows a page given as a plain file path (the program's way) or as an address.
void LoadPage(WebKitWebView* view, const std::string& pathOrUri);
// The address LoadPage shows for `pathOrUri`.
std::string PageAddress(const std::string& pathOrUri);

// Runs `fn` on the main window of `factory`'s host from the main loop once
// the current event is done (menu commands, F1, the title-bar menu), and
// not at all once the main window is gone.
void RunOnMainWindowLater(WebViewFactory& factory, void (*fn)(CVelmoraDlg&));
void RunMenuCommandLater(WebViewFactory& factory, int command);

}  // namespace velmora
