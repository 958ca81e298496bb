#pragma once
// window.external in a page's script context: the DTE names as methods
// (functions), properties (getters) and DTE_IsDTE (a function that also
// compares equal to true), each use one exchange with the program.
#include <jsc/jsc.h>

#include "bridge/extension/bridge_client.h"

namespace velmora {

// Defines window.external in `ctx`, its calls going through `client`, which
// must outlive the context.
void DefineExternal(JSCContext* ctx, BridgeClient* client);

}  // namespace velmora
