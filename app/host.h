#pragma once
// What the program's state object needs from the windowing layer: the
// operations that involve a person or a window.  The GTK layer fills it in;
// tests fill it with a recording fake.  Every call happens on the
// user-interface thread.
#include <functional>
#include <string>

namespace velmora {

struct PageDialogInfo;

enum class ActiveWindow { None, Main, PageDialog, Other };

class IHost {
public:
    virtual ~IHost() = default;

    // A modal message box; returns the identifier of the pressed button
    // (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
    virtual int MessageBox(const std::string& text, int style, const std::string& caption) = 0;

    // A message box that belongs to no window: the program's windows stay
    // usable while it is open.  Returns at once; `closed` runs when the box
    // has been closed (or the program ends).  Without a window layer of its
    // own it is an ordinary box.
    virtual void ShowUnownedMessage(const std::string& text, int style, const std::string& caption,
                                    std::function<void()> closed) {
        MessageBox(text, style, caption);
        closed();
    }

    // Shows the help from its HTML sources in `helpFolder` (pages with a
    // table of contents, toc.hhc, and an index, index.hhk) in a window of
    // the program; false when there is no such help.
    virtual bool ShowHelpWindow(const std::string& helpFolder) {
        (void)helpFolder;
        return false;
    }

    // The file-open dialog for songs; full path or empty text.
    virtual std::string SelectMediaFile() = 0;

    // Opens an address (web address or file URI) with the desktop's default
    // handler; false when nothing could open it.
    virtual bool OpenWithDefaultHandler(const std::string& uri) = 0;

    // Which of the program's windows is active.
    virtual ActiveWindow GetActiveWindow() = 0;

    // Ends the main window's modal run (the program then shuts down).
    virtual void EndMainWindow(int result) = 0;

    // Ends the page dialog that `info` describes, with `result`.
    virtual void EndPageDialog(PageDialogInfo& info, int result) = 0;

    // Ends some other active modal window of the program as a dialog.
    virtual void EndActiveDialog(int result) = 0;

    // Runs a page dialog described by `info` modally; returns when it has
    // ended.  `info.pDialog` is set while it runs.
    virtual void RunPageDialog(PageDialogInfo& info) = 0;

    // Runs `fn` once the current call has been answered (from the main
    // loop), and not at all once the main window has ended; a host without
    // a loop runs it at once.
    virtual void RunSoon(std::function<void()> fn) { fn(); }
};

}  // namespace velmora
