#pragma once
// window.external: turns DTE names into identifiers and calls of those
// identifiers into calls of the main window's handlers.  It keeps no state
// besides an informative reference count.
#include <functional>
#include <string>
#include <vector>

#include "bridge/dispatch.h"

namespace velmora {

class CVelmoraDlg;

class CExternalDispatch : public IDispatch {
public:
    // `mainWindow` yields the main window whichever page calls; it may
    // yield nullptr before the window exists (calls then do nothing).
    explicit CExternalDispatch(std::function<CVelmoraDlg*()> mainWindow);
    virtual ~CExternalDispatch() = default;

    virtual HRESULT QueryInterface(const IID& riid, void** ppv);
    virtual int32_t AddRef();
    virtual int32_t Release();
    virtual HRESULT GetTypeInfoCount(unsigned* pctinfo);
    virtual HRESULT GetTypeInfo(unsigned iTInfo, uint32_t lcid, void** ppTInfo);
    virtual HRESULT GetIDsOfNames(const IID& riid, const std::vector<std::string>& rgszNames,
                                  uint32_t lcid, DISPID* rgDispId);
    // Always S_OK for well-formed calls.  A call with too few arguments, or
    // an argument that cannot become the type its row needs, answers
    // DISP_E_BADPARAMCOUNT / DISP_E_TYPEMISMATCH without calling the handler.
    virtual HRESULT Invoke(DISPID dispIdMember, const IID& riid, uint32_t lcid, uint16_t wFlags,
                           const DispParams* pDispParams, Variant* pVarResult, void* pExcepInfo,
                           unsigned* puArgErr);

    int32_t RefCount() const { return m_nRefCount; }

private:
    int32_t m_nRefCount = 0;
    std::function<CVelmoraDlg*()> m_mainWindow;
};

}  // namespace velmora
