#pragma once
// When the web process of a view ends under it (a crash, memory running
// out), the window is not left blank:
//   - the main window stops the jobs its page had under way, starts its
//     start page again and tells the person what happened, each job as it
//     truly ended; the start page gets back the record of the person's
//     work it kept in its address, and offers to go on with the song;
//   - a page dialog closes as by its close box and says why.
#include <webkit2/webkit2.h>

namespace velmora {

class CVelmoraDlg;
class GtkHost;

// The main window's view, which `dlg` serves.
void RecoverMainPageWhenItsProcessEnds(WebKitWebView* view, CVelmoraDlg& dlg);

// Any view of the program whose web process has ended; the main window's
// view is looked after by its own watch and is left alone here.
void OnViewProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, GtkHost* host);

}  // namespace velmora
