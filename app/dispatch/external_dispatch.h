#pragma once
// window.external, the program's script object: turns DTE names into
// identifiers and calls of those identifiers into calls of the main window's
// handlers, through the row bindings of app/dispatch/dte_bindings.h.  It
// keeps no state besides an informative reference count.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "common/job_state.h"

namespace velmora {

class CVelmoraDlg;

class CExternalDispatch : public IDispatch, public IAnyThreadDispatch {
public:
    // `mainWindow` yields the main window whichever page calls; it may
    // yield nullptr before the window exists (calls then do nothing).
    explicit CExternalDispatch(std::function<CVelmoraDlg*()> mainWindow);
    ~CExternalDispatch() override = default;

    HRESULT QueryInterface(const IID& riid, void** ppv) override;
    int32_t AddRef() override;
    int32_t Release() override;
    HRESULT GetTypeInfoCount(unsigned* pctinfo) override;
    HRESULT GetTypeInfo(unsigned iTInfo, uint32_t lcid, void** ppTInfo) override;
    HRESULT GetIDsOfNames(const IID& riid, const std::vector<std::string>& rgszNames,
                          uint32_t lcid, DISPID* rgDispId) override;
    // Always S_OK for well-formed calls.  A call with too few arguments, or
    // an argument that cannot become the type its row needs, answers
    // DISP_E_BADPARAMCOUNT / DISP_E_TYPEMISMATCH without calling the handler.
    HRESULT Invoke(DISPID dispIdMember, const IID& riid, uint32_t lcid, uint16_t wFlags,
                   const DispParams* pDispParams, Variant* pVarResult, void* pExcepInfo,
                   unsigned* puArgErr) override;

    // The rows that read only the job block or constants (job statuses,
    // the song length, the page request's answer, the version), answered on
    // the calling thread from `jobs`, the main window's job block.  Until
    // a block is given, and after it is taken back (nullptr), nothing is
    // answered here and every call goes to the user-interface thread.
    void AnswerOnAnyThreadFrom(JobStatePtr jobs);
    bool InvokeOnAnyThread(DISPID dispIdMember, uint16_t wFlags, const DispParams* pDispParams,
                           Variant* pVarResult, HRESULT* hr) override;

    int32_t RefCount() const { return m_nRefCount; }

private:
    int32_t m_nRefCount = 0;
    std::mutex m_anyThreadMutex;
    JobStatePtr m_anyThreadJobs;
    std::function<CVelmoraDlg*()> m_mainWindow;
};

}  // namespace velmora
