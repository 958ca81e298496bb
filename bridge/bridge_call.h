#pragma once
// One call from a page, carried out on the program's side: the name is
// resolved with GetIDsOfNames and the call made with Invoke, exactly as a
// script engine would drive window.external.
#include "bridge/dispatch.h"
#include "bridge/frame.h"

namespace velmora {

frame::Answer CallExternal(IDispatch& external, const frame::Request& request);

// The same call carried out on the calling thread when the script object
// lets any thread carry it out; false (nothing done) when it must go to the
// user-interface thread.  Names outside the table always go there.
bool CallExternalOnAnyThread(IAnyThreadDispatch& external, const frame::Request& request, frame::Answer* answer);

}  // namespace velmora
