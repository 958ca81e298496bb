#pragma once
// window.external in a page's script context: the DTE names as methods
// (functions), properties (getters) and DTE_IsDTE (a function that also
// compares equal to true), each use one exchange with the program.
#include <jsc/jsc.h>

#include "bridge/extension/bridge_client.h"

namespace velmora {

// Defines window.external in `ctx`, its calls going through `clients`,
// which must outlive the context.
//
// A call that waits for the person (a page dialog, a message box, the song
// chooser: CallerRunsWhileItWaits) keeps the web process's main loop
// turning while it waits for its answer, as a browser does for a modal
// dialog: the process goes on answering the desktop's accessibility
// requests and the web engine, and a page dialog's page can load and work
// in this same process.  The waiting page's timers, animation frames and
// input are held meanwhile (hold_timers.js), and calls made meanwhile (the
// dialog page's) go out on a connection of their own.
void DefineExternal(JSCContext* ctx, BridgeClients* clients);

// Makes the page of `ctx` able to have its timers held (hold_timers.js);
// called before any script of one of the program's own pages runs.
void InstallTimerHold(JSCContext* ctx);

}  // namespace velmora
