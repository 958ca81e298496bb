/*
 * Carries script calls to the main window in two steps: a name is first resolved to an identifier,
 * then Invoke uses that identifier to fetch both the row, which states the types, and the binding,
 * which holds the code. Arguments are converted to the row's types before the handler runs, and
 * its result is shaped to the row afterwards. InvokeOnAnyThread is a shortcut that uses the job
 * block instead of the window; when it returns false, the call still has to go through Invoke.
 */
#include "app/dispatch/external_dispatch.h"

#include "app/dispatch/dte_bindings.h"
#include "bridge/dte_table.h"

namespace velmora {

// The function is kept rather than a window pointer, and Invoke asks it anew on each call.
CExternalDispatch::CExternalDispatch(std::function<CVelmoraDlg*()> mainWindow)
    : m_mainWindow(std::move(mainWindow)) {}

HRESULT CExternalDispatch::QueryInterface(const IID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IDispatch || riid == IID_IUnknown) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

int32_t CExternalDispatch::AddRef() { return ++m_nRefCount; }

// The object's life belongs to the application, never to its count.
int32_t CExternalDispatch::Release() { return --m_nRefCount; }

HRESULT CExternalDispatch::GetTypeInfoCount(unsigned*) { return E_NOTIMPL; }

HRESULT CExternalDispatch::GetTypeInfo(unsigned, uint32_t, void**) { return E_NOTIMPL; }

// An unknown name does not stop the loop: every slot is written, and the error says that at least
// one name failed. DTE_CloseWindow followed by an unknown name gives 2 and DISPID_UNKNOWN with
// DISP_E_UNKNOWNNAME. rgDispId needs room for as many entries as there are names.
HRESULT CExternalDispatch::GetIDsOfNames(const IID&, const std::vector<std::string>& rgszNames,
                                         uint32_t, DISPID* rgDispId) {
    HRESULT hr = S_OK;
    for (size_t i = 0; i < rgszNames.size(); ++i) {
        int id = DteIdByName(SanitizeUtf8(rgszNames[i]));
        rgDispId[i] = id;
        if (id == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

namespace {

HRESULT ConvertArgs(const DteRow& row, const DispParams* params, DteArgs* out) {
    // Stands in for a null params pointer, which then counts as a call with no arguments.
    static const DispParams kNone;
    const DispParams& p = params ? *params : kNone;
    const int required = row.argCount - row.optionalCount;
    const int given = static_cast<int>(p.rgvarg.size());
    for (int i = 0; i < row.argCount; ++i) {
        // With argCount 3 and optionalCount 1, two arguments are required. Given two, the loop
        // ends at i = 2; given one, i = 1 still goes to the converter, whose error is returned.
        // Arguments beyond argCount are ignored.
        if (i >= required && i >= given) break;  // left out: stays 0 / empty
        HRESULT hr = row.args[static_cast<size_t>(i)] == DteArg::Text
                         ? ArgAsText(p, static_cast<size_t>(i), &out->text[static_cast<size_t>(i)])
                         : ArgAsInt(p, static_cast<size_t>(i), &out->num[static_cast<size_t>(i)]);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

void StoreResult(Variant* slot, const Variant& value) {
    if (!slot) return;
    VariantInit(slot);
    *slot = value;
}

// A handler's number becomes true/false where the row answers that.
Variant AsRowResult(const DteRow& row, Variant value) {
    // Any nonzero number, negative ones included, becomes true.
    if (row.result == DteResult::Bool) return Variant::Bool(value.lVal != 0);
    return value;
}

}  // namespace

HRESULT CExternalDispatch::Invoke(DISPID dispIdMember, const IID&, uint32_t, uint16_t wFlags,
                                  const DispParams* pDispParams, Variant* pVarResult, void*,
                                  unsigned*) {
    const DteRow* row = DteRowById(dispIdMember);
    const DteBinding* binding = DteBindingById(dispIdMember);
    // An unknown identifier, like a window that does not exist yet, is reported as success with
    // the result slot untouched.
    if (!row || !binding) return S_OK;
    CVelmoraDlg* dlg = m_mainWindow ? m_mainWindow() : nullptr;
    if (!dlg) return S_OK;

    const bool wantsMethod = (wFlags & DISPATCH_METHOD) != 0;
    // A property read without a slot has no effect and is skipped, while a method runs even when
    // its result is not wanted.
    const bool wantsProperty = (wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr;
    const bool isMethod = row->kind != DteKind::Property;
    const bool isProperty = row->kind != DteKind::Method;

    // A property read first, so that with both bits on DTE_IsDTE the
    // handler's value is the one that remains.
    if (isProperty && wantsProperty) StoreResult(pVarResult, binding->read(*dlg));

    if (isMethod && wantsMethod) {
        DteArgs args;
        HRESULT hr = ConvertArgs(*row, pDispParams, &args);
        if (hr != S_OK) return hr;
        Variant result = binding->call(*dlg, args);
        if (row->result != DteResult::None) StoreResult(pVarResult, AsRowResult(*row, std::move(result)));
    }
    return S_OK;
}

void CExternalDispatch::AnswerOnAnyThreadFrom(JobStatePtr jobs) {
    std::lock_guard<std::mutex> lock(m_anyThreadMutex);
    m_anyThreadJobs = std::move(jobs);
}

// The same rules as Invoke, for the rows whose answer needs nothing but the
// job block.
bool CExternalDispatch::InvokeOnAnyThread(DISPID dispIdMember, uint16_t wFlags, const DispParams*,
                                          Variant* pVarResult, HRESULT* hr) {
    const DteRow* row = DteRowById(dispIdMember);
    const DteBinding* binding = DteBindingById(dispIdMember);
    if (!row || !binding || !binding->anyThread) return false;
    JobStatePtr jobs;
    {
        // The lock covers only the copy. The answer is then computed without it, from one block,
        // even if AnswerOnAnyThreadFrom swaps the member meanwhile.
        std::lock_guard<std::mutex> lock(m_anyThreadMutex);
        jobs = m_anyThreadJobs;
    }
    if (!jobs) return false;

    const bool wantsMethod = (wFlags & DISPATCH_METHOD) != 0;
    const bool wantsProperty = (wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr;
    const bool isMethod = row->kind != DteKind::Property;
    const bool isProperty = row->kind != DteKind::Method;
    // One store serves both kinds of call, because the binding has a single any-thread answer. The
    // arguments can be ignored: Binds admits such an answer on a method row only if it takes none.
    if ((isProperty && wantsProperty) || (isMethod && wantsMethod && row->result != DteResult::None))
        StoreResult(pVarResult, AsRowResult(*row, binding->anyThread(jobs)));
    *hr = S_OK;
    // True means the call is finished, even if the flags did not fit the row and nothing was
    // stored.
    return true;
}

}  // namespace velmora
