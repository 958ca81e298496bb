// Fuzzes the script boundary: a call of any identifier with any flags and
// any arguments of any type, and name lookup with any bytes.  The main
// window behind it answers without a person (a host that says OK/cancel).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/dispatch/external_dispatch.h"
#include "app/velmora_dlg.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_env.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() { return n ? (--n, *p++) : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return static_cast<int32_t>(v);
    }
    std::string Text() {
        size_t len = Byte() % 24;
        std::string s;
        while (len-- && n) s.push_back(static_cast<char>(Byte()));
        return s;
    }
};

// A main window whose job launches and CD calls do nothing: only the
// conversion and dispatch are under test here.
class InertDlg : public velmora::CVelmoraDlg {
public:
    using CVelmoraDlg::CVelmoraDlg;
    int MakeHttpRequest(const std::string&) override { return 0; }
    int TranscodeMedia(const std::string&, const std::string&, const std::string&) override { return 0; }
    int BuildWaveforms(const std::string&) override { return 0; }
    int MakeRingtone(const std::string&, const std::string&, int, int) override { return 0; }
    int UploadRingtone(const std::string&, const std::string&) override { return 0; }
    int GrabAudioDataFromCD(const std::string&, const std::string&, const std::string&) override { return 0; }
    std::string GetDrivesInfo() override { return {}; }
    std::string GetTracksInfo(int) override { return {}; }
    int NormalizeAudio(const std::string&) override { return 0; }
    void SetTEPhone(const std::string&) override {}
    void SetTENetwork(const std::string&) override {}
    void SetTEAid(const std::string&) override {}
    void SetTENVCheck(const std::string&) override {}
    void SetTETips(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The window's settings store, for the whole run (removed at its end).
    static velmora::testing::ScratchSettings settings;
    static velmora::testing::FakeHost host;
    static InertDlg dlg("/tmp");
    dlg.SetHost(&host);
    host.calls.clear();
    velmora::CExternalDispatch disp([] { return &dlg; });

    Reader r{data, size};
    velmora::DISPID id = 0;
    disp.GetIDsOfNames(velmora::IID_IDispatch, {r.Text()}, 0, &id);
    id = static_cast<int8_t>(r.Byte());
    uint16_t flags = r.Byte() & 3;
    velmora::DispParams params;
    size_t argc = r.Byte() % 9;
    for (size_t i = 0; i < argc; ++i) {
        switch (r.Byte() % 6) {
        case 0: params.rgvarg.push_back(velmora::Variant::Empty()); break;
        case 1: params.rgvarg.push_back(velmora::Variant::I4(r.Int())); break;
        case 2: params.rgvarg.push_back(velmora::Variant::Bool(r.Byte() & 1)); break;
        case 3: {
            double d;
            int64_t bits = (static_cast<int64_t>(r.Int()) << 32) | static_cast<uint32_t>(r.Int());
            std::memcpy(&d, &bits, sizeof d);
            params.rgvarg.push_back(velmora::Variant::R8(d));
            break;
        }
        default: params.rgvarg.push_back(velmora::Variant::Bstr(r.Text())); break;
        }
    }
    velmora::Variant result;
    // DTE_CloseWindow and the dialogs go to the fake host; nothing blocks.
    disp.Invoke(id, velmora::IID_IDispatch, 0, flags, &params, (r.Byte() & 1) ? &result : nullptr,
                nullptr, nullptr);
    return 0;
}
