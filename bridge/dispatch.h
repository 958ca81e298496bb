#pragma once
// The interface a page's calls are carried out through: names become
// identifiers (GetIDsOfNames), and a call of an identifier with its
// arguments becomes a call of the program's handler (Invoke), as a script
// engine drives window.external.  The program's script object
// (app/dispatch/external_dispatch.h) implements it; the bridge only carries
// calls to it.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/variant.h"

namespace velmora {

class IDispatch {
public:
    virtual ~IDispatch() = default;

    virtual HRESULT QueryInterface(const IID& riid, void** ppv) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual HRESULT GetTypeInfoCount(unsigned* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(unsigned iTInfo, uint32_t lcid, void** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(const IID& riid, const std::vector<std::string>& rgszNames,
                                  uint32_t lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, const IID& riid, uint32_t lcid, uint16_t wFlags,
                           const DispParams* pDispParams, Variant* pVarResult, void* pExcepInfo,
                           unsigned* puArgErr) = 0;
};

// The part of a script object that any thread may call: the members that
// only read values kept for every thread (job state held in atomics or
// behind its own lock, constants).  The bridge answers those on its own
// thread, without waking the user-interface thread; every other call still
// goes there, in the order the page makes them.
class IAnyThreadDispatch {
public:
    virtual ~IAnyThreadDispatch() = default;

    // Carries out the call as Invoke would and returns true, with Invoke's
    // code in `*hr`; or returns false without doing anything when member
    // `dispIdMember` is not one that any thread may carry out now.
    virtual bool InvokeOnAnyThread(DISPID dispIdMember, uint16_t wFlags, const DispParams* pDispParams,
                                   Variant* pVarResult, HRESULT* hr) = 0;
};

}  // namespace velmora
