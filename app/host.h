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

// What a dialog or message box answers: the identifier of the button that
// ended it, in the numbering pages have always used.
enum DialogResult : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
    kIdTryAgain = 10,
    kIdContinue = 11,
};

// A message box's style as pages pass it: the buttons in the low four
// bits, the icon in the next four, the default button (counting from the
// left) in the four above.  One constant of each part may be or-ed.
namespace mb {
constexpr int kButtonsMask = 0xF;
constexpr int kOk = 0x0;
constexpr int kOkCancel = 0x1;
constexpr int kAbortRetryIgnore = 0x2;
constexpr int kYesNoCancel = 0x3;
constexpr int kYesNo = 0x4;
constexpr int kRetryCancel = 0x5;
constexpr int kCancelTryContinue = 0x6;
constexpr int kIconMask = 0xF0;
constexpr int kIconError = 0x10;
constexpr int kIconQuestion = 0x20;
constexpr int kIconWarning = 0x30;
constexpr int kIconInformation = 0x40;
constexpr int kDefaultButtonShift = 8;
}  // namespace mb

// A running page dialog as the window layer made it.  The state object
// keeps it only to hand it back when the dialog is to end.
class PageDialogEnd {
public:
    virtual void EndDialog(int result) = 0;

protected:
    ~PageDialogEnd() = default;
};

class IHost {
public:
    virtual ~IHost() = default;

    // A modal message box of `style` (mb::); returns the identifier of the
    // pressed button (DialogResult).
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
    // ended.  `running` is called with the dialog's end handle once the
    // dialog exists, before it runs.
    virtual void RunPageDialog(PageDialogInfo& info, const std::function<void(PageDialogEnd*)>& running) = 0;

    // Runs `fn` once the current call has been answered (from the main
    // loop), and not at all once the main window has ended; a host without
    // a loop runs it at once.
    virtual void RunSoon(std::function<void()> fn) { fn(); }
};

}  // namespace velmora
