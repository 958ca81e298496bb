/*
 * Carries out one decoded page request against the script object, by two routes. The any-thread
 * route looks the name up in the table and may decline; the bridge server then leaves the request
 * buffered and sends it through the GetIDsOfNames and Invoke route on the user-interface thread.
 */
#include "bridge/bridge_call.h"

#include "bridge/dte_table.h"

namespace velmora {

frame::Answer CallExternal(IDispatch& external, const frame::Request& request) {
    frame::Answer answer;
    DISPID id = DISPID_UNKNOWN;
    answer.hr = external.GetIDsOfNames(IID_IDispatch, {request.name}, 0, &id);
    // An unknown name ends here: the answer carries the lookup's result code and nothing is
    // invoked.
    if (answer.hr != S_OK) return answer;

    DispParams params;
    params.rgvarg.assign(request.args.rbegin(), request.args.rend());  // last argument first
    answer.hr = external.Invoke(id, IID_IDispatch, 0, request.flags, &params, &answer.result,
                                nullptr, nullptr);
    return answer;
}

bool CallExternalOnAnyThread(IAnyThreadDispatch& external, const frame::Request& request, frame::Answer* answer) {
    const DISPID id = DteIdByName(request.name);
    if (id == DISPID_UNKNOWN) return false;
    DispParams params;
    params.rgvarg.assign(request.args.rbegin(), request.args.rend());
    answer->result = Variant::Empty();
    return external.InvokeOnAnyThread(id, request.flags, &params, &answer->result, &answer->hr);
}

}  // namespace velmora
