#pragma once
// Every web view of the program (the main window's and each page dialog's)
// is made here, so all of them follow the same host rules:
//   - the bridge extension gives window.external to the program's own pages;
//   - the program's popup menu replaces the browser's (text fields keep the
//     browser's edit menu; no menu at all while a page dialog is open)
//     (view_menu.*);
//   - the keyboard filter (FilterKey) decides which keys reach the page
//     (view_keys.*);
//   - alert() shows a box captioned "  Velmora" with one OK button
//     (script_dialogs.*);
//   - no browser chrome: no developer tools, no new windows, no gestures;
//   - only the program's own pages are shown: web links open in the
//     person's browser (navigation_policy.*), a file a page offers is saved
//     where the person says (downloads.*), and drops from other programs
//     never reach a page (page_drops.*).
// A page that waits in a call for a page dialog's value keeps its process
// running only where the process's timers can run: a call made from inside
// a timer waits blocked, and its dialog gets a process of its own.
// The main window's view has a web context of its own.  A page dialog
// showing one of the program's pages shares the main view's web process (a
// related view of the same context), so it opens at once and adds little
// memory.  A page waiting for a page dialog's value keeps its web process
// running (the bridge extension turns its main loop meanwhile); a page
// blocked in any other call would hold the dialog up, so a dialog asked
// for then, and a page from elsewhere, get a context and a web process of
// their own.
#include <webkit2/webkit2.h>

#include <string>

namespace velmora {

class CVelmoraDlg;
class GtkHost;

// The pages are drawn without GL compositing (every view of the program,
// the help window's too).
void NoGlCompositing(WebKitSettings* settings);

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
    // (add it to a container).  The first view of the program's own pages
    // becomes the one whose web process later views may share.
    WebKitWebView* Create(Pages pages = Pages::Own);
    // A view of the program's own pages in the web process of the first
    // view (see above); a view of its own when that one is gone.
    WebKitWebView* CreateSharing();

    const std::string& ProgramFolder() const { return m_programFolder; }
    // The first view of the program's own pages (the main window's), or nullptr.
    WebKitWebView* FirstView() const { return m_firstOwn; }

private:
    WebKitWebContext* NewContext(Pages pages);
    void Prepare(WebKitWebView* view, Pages pages);

    std::string m_programFolder;
    std::string m_extensionFolder;
    std::string m_socketPath;
    GtkHost* m_host = nullptr;
    WebKitWebView* m_firstOwn = nullptr;  // weak
};

// Shows a page given as a plain file path (the program's way) or as an address.
void LoadPage(WebKitWebView* view, const std::string& pathOrUri);
// The address LoadPage shows for `pathOrUri`.
std::string PageAddress(const std::string& pathOrUri);

}  // namespace velmora
