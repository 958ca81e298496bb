#pragma once
// Work for the main window from the main loop, once the current event is
// done: menu commands, F1, the title-bar menu, a built-in page asked for by
// a call.  Nothing runs once the main window is gone.
#include <functional>

namespace velmora {

class CVelmoraDlg;
class WebViewFactory;

// Runs `fn` on the main window of `factory`'s host from the main loop once
// the current event is done (menu commands, F1, the title-bar menu), and
// not at all once the main window is gone.
void RunOnMainWindowLater(WebViewFactory& factory, void (*fn)(CVelmoraDlg&));
void RunMenuCommandLater(WebViewFactory& factory, int command);
void RunWhileMainWindowLater(WebViewFactory& factory, std::function<void()> fn);

}  // namespace velmora
