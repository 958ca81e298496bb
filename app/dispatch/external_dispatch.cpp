#include "app/dispatch/external_dispatch.h"

#include <array>

#include "app/velmora_dlg.h"
#include "bridge/dte_table.h"

namespace velmora {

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

// Arguments of one call, converted to the row's types in script order.
struct Args {
    std::array<std::string, 7> text;
    std::array<int32_t, 7> num{};
};

HRESULT ConvertArgs(const DteRow& row, const DispParams* params, Args* out) {
    static const DispParams kNone;
    const DispParams& p = params ? *params : kNone;
    for (int i = 0; i < row.argCount; ++i) {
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

// Calls the handler of a method row.  Returns the handler's result as a
// Variant of the row's result type (VT_EMPTY for rows without a result).
Variant CallMethod(int id, CVelmoraDlg& d, const Args& a) {
    const auto& t = a.text;
    const auto& n = a.num;
    switch (id) {
    case 1: return Variant::Bool(d.IsDTE() != 0);
    case 2: d.CloseWindow(); break;
    case 3: return Variant::Bstr(d.ShowModalDialog(t[0], t[1], t[2], n[3], n[4], n[5], n[6]));
    case 4: return Variant::Bstr(d.GetTEPhone());
    case 5: d.SetTEPhone(t[0]); break;
    case 6: return Variant::Bstr(d.GetTENetwork());
    case 7: d.SetTENetwork(t[0]); break;
    case 8: return Variant::Bstr(d.GetTEAid());
    case 9: d.SetTEAid(t[0]); break;
    case 10: return Variant::Bstr(d.GetTENVCheck());
    case 11: d.SetTENVCheck(t[0]); break;
    case 12: return Variant::Bstr(d.GetTETips());
    case 13: d.SetTETips(t[0]); break;
    case 14: return Variant::Bstr(d.GetVersion());
    case 15: return Variant::Bstr(d.GetDialogArgument());
    case 16: d.SetDialogRetValue(t[0]); break;
    case 17: d.ShowAboutBox(); break;
    case 18: d.ShowContact(); break;
    case 19: return Variant::Bstr(d.ShowCompatibility());
    case 20: d.ShowUsage(); break;
    case 21: d.NavigateURL(t[0]); break;
    case 22: return Variant::Int(d.MessageBox(t[0], n[1]));
    case 23: return Variant::Bool(d.MakeHttpRequest(t[0]) != 0);
    case 26: return Variant::Bool(d.TranscodeMedia(t[0], t[1], t[2]) != 0);
    case 28: return Variant::Bool(d.BuildWaveforms(t[0]) != 0);
    case 31: return Variant::Bool(d.MakeRingtone(t[0], t[1], n[2], n[3]) != 0);
    case 33: return Variant::Bstr(d.SelectMediaFile());
    case 34: return Variant::Bool(d.UploadRingtone(t[0], t[1]) != 0);
    case 36: return Variant::Bool(d.GrabAudioDataFromCD(t[0], t[1], t[2]) != 0);
    case 39: return Variant::Bstr(d.GetDrivesInfo());
    case 40: return Variant::Bstr(d.GetTracksInfo(n[0]));
    case 41: return Variant::Bool(d.BreakAsyncOperation() != 0);
    case 42: return Variant::Bool(d.NormalizeAudio(t[0]) != 0);
    default: break;
    }
    return Variant::Empty();
}

// Reads the field behind a property row at the moment of the call.
// Statuses are read with acquire: a worker stores its status last, with
// release, so a page that sees the final status also sees the results.
int32_t Acquire(const std::atomic<int32_t>& a) { return a.load(std::memory_order_acquire); }

Variant ReadProperty(int id, CVelmoraDlg& d) {
    JobState& j = *d.m_jobs;
    switch (id) {
    case 1: return Variant::Bool(true);
    case 24: return Variant::Int(Acquire(j.m_xhStatus));
    case 25: return Variant::Bstr(j.XhResponse());
    case 27: return Variant::Int(Acquire(j.m_tsStatus));
    case 29: return Variant::Int(Acquire(j.m_wfStatus));
    case 30: return Variant::Int(Acquire(j.m_songLength));
    case 32: return Variant::Int(Acquire(j.m_rtStatus));
    case 35: return Variant::Int(Acquire(j.m_upStatus));
    case 37: return Variant::Int(Acquire(j.m_ripStatus));
    case 38: {
        std::string name = std::move(d.m_clFileName);
        d.m_clFileName.clear();
        return Variant::Bstr(std::move(name));
    }
    case 43: return Variant::Int(Acquire(j.m_norStatus));
    default: return Variant::Empty();
    }
}

}  // namespace

HRESULT CExternalDispatch::Invoke(DISPID dispIdMember, const IID&, uint32_t, uint16_t wFlags,
                                  const DispParams* pDispParams, Variant* pVarResult, void*,
                                  unsigned*) {
    const DteRow* row = DteRowById(dispIdMember);
    if (!row) return S_OK;
    CVelmoraDlg* dlg = m_mainWindow ? m_mainWindow() : nullptr;
    if (!dlg) return S_OK;

    const bool wantsMethod = (wFlags & DISPATCH_METHOD) != 0;
    const bool wantsProperty = (wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr;
    const bool isMethod = row->kind != DteKind::Property;
    const bool isProperty = row->kind != DteKind::Method;

    // A property read first, so that with both bits on DTE_IsDTE the
    // handler's value is the one that remains.
    if (isProperty && wantsProperty) StoreResult(pVarResult, ReadProperty(dispIdMember, *dlg));

    if (isMethod && wantsMethod) {
        Args args;
        HRESULT hr = ConvertArgs(*row, pDispParams, &args);
        if (hr != S_OK) return hr;
        Variant result = CallMethod(dispIdMember, *dlg, args);
        if (row->result != DteResult::None) StoreResult(pVarResult, result);
    }
    return S_OK;
}

}  // namespace velmora
