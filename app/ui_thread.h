#pragma once
// Hands a call to the user-interface thread and waits for it.
#include <functional>

namespace velmora {

// Runs `fn` on the thread that runs the program's main loop (the owner of
// GLib's default main context) and returns once it has returned.  When no
// loop runs anywhere, as in tests without a window, `fn` runs right here.
void CallOnUiThread(const std::function<void()>& fn);

// Carries out the calls other threads have handed to this thread and
// returns once none is waiting; for the user-interface thread while no
// loop runs (the shutdown wait), so no worker waits in vain.
void RunHandedOverCalls();

}  // namespace velmora
