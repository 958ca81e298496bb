#include "bridge/bridge_call.h"

namespace velmora {

frame::Answer CallExternal(IDispatch& external, const frame::Request& request) {
    frame::Answer answer;
    DISPID id = DISPID_UNKNOWN;
    answer.hr = external.GetIDsOfNames(IID_IDispatch, {request.name}, 0, &id);
    if (answer.hr != S_OK) return answer;

    DispParams params;
    params.rgvarg.assign(request.args.rbegin(), request.args.rend());  // last argument first
    answer.hr = external.Invoke(id, IID_IDispatch, 0, request.flags, &params, &answer.result,
                                nullptr, nullptr);
    return answer;
}

}  // namespace velmora
