#pragma once
// Calls from page script through the script object, as the bridge makes
// them (the name looked up, then invoked with the arguments in script
// order), and a fixture with a main window behind the script object: a
// recording host and a settings store of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/external_dispatch.h"
#include "app/velmora_dlg.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_env.h"

namespace velmora::testing {

// The id of a name, -1 when the script object does not know it.
inline DISPID DteId(CExternalDispatch& disp, const std::string& name) {
    DISPID id = 0;
    disp.GetIDsOfNames(IID_IDispatch, {name}, 0, &id);
    return id;
}

inline HRESULT CallDte(CExternalDispatch& disp, const std::string& name, uint16_t flags,
                       std::vector<Variant> scriptArgs, Variant* result) {
    DispParams p;
    p.rgvarg.assign(scriptArgs.rbegin(), scriptArgs.rend());
    return disp.Invoke(DteId(disp, name), IID_IDispatch, 0, flags, &p, result, nullptr, nullptr);
}

// A method call that must succeed; its result.
inline Variant CallDteMethod(CExternalDispatch& disp, const std::string& name, std::vector<Variant> scriptArgs = {}) {
    Variant r;
    EXPECT_EQ(CallDte(disp, name, DISPATCH_METHOD, std::move(scriptArgs), &r), S_OK) << name;
    return r;
}

// The main window `Dlg` (a recording stand-in, or the real one) in the
// program folder ProgramFolder() names, its script object, the host it
// reports to and its own settings store.
template <class Dlg = CVelmoraDlg>
class DispatchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dlg_ = std::make_unique<Dlg>(ProgramFolder());
        dlg_->SetHost(&host_);
        disp_ = std::make_unique<CExternalDispatch>([this] { return dlg_.get(); });
    }
    void TearDown() override {
        disp_.reset();
        dlg_.reset();
    }
    virtual std::string ProgramFolder() const { return "/opt/velmora"; }

    DISPID Id(const std::string& name) { return DteId(*disp_, name); }
    HRESULT Call(const std::string& name, uint16_t flags, std::vector<Variant> scriptArgs, Variant* result) {
        return CallDte(*disp_, name, flags, std::move(scriptArgs), result);
    }

    ScratchSettings settings_;
    FakeHost host_;
    std::unique_ptr<Dlg> dlg_;
    std::unique_ptr<CExternalDispatch> disp_;
};

}  // namespace velmora::testing
