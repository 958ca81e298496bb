#pragma once
// The calls that wait for the person: they open one of the program's modal
// windows and answer when it has ended.  The calling page's web process
// keeps running meanwhile (the extension turns its main loop while it
// waits for the answer), so the page still answers the desktop (its
// accessibility tree, the web engine's own messages) and a page dialog's
// page may share that process; the call stays synchronous for the script.
#include <string_view>

#include "bridge/dte_table.h"

namespace velmora {

namespace waiting_calls_detail {
// The calls that show a window of the desktop's kind (a message box, the
// song chooser) rather than a page dialog.
inline constexpr std::string_view kAskInANativeWindow[] = {"DTE_MessageBox", "DTE_SelectMediaFile"};

constexpr bool InTable(std::string_view name) {
    for (const DteRow& row : kDteTable)
        if (row.name == name) return true;
    return false;
}
}  // namespace waiting_calls_detail

// The call shows a message box or the song chooser and answers with what
// the person chose there.
constexpr bool AsksInANativeWindow(const DteRow& row) {
    for (std::string_view name : waiting_calls_detail::kAskInANativeWindow)
        if (row.name == name) return true;
    return false;
}

// Whether the caller's web process goes on running while the call waits:
// page dialogs and native windows.  (A page dialog call made where the
// process's timers cannot run says so with frame::kCallerBlocked.)
constexpr bool CallerRunsWhileItWaits(const DteRow& row) {
    return row.opensPageDialog || AsksInANativeWindow(row);
}

static_assert(waiting_calls_detail::InTable(waiting_calls_detail::kAskInANativeWindow[0]) &&
                  waiting_calls_detail::InTable(waiting_calls_detail::kAskInANativeWindow[1]),
              "every call that asks in a native window is a name of the table");

}  // namespace velmora
