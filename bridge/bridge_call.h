#pragma once
// One call from a page, carried out on the program's side: the name is
// resolved with GetIDsOfNames and the call made with Invoke, exactly as a
// script engine would drive window.external.
#include "bridge/dispatch.h"
#include "bridge/frame.h"

namespace velmora {

frame::Answer CallExternal(IDispatch& external, const frame::Request& request);

}  // namespace velmora
