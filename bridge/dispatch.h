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

}  // namespace velmora
