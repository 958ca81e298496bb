#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/velmora_app.h"
#include "app/velmora_dlg.h"
#include "bridge/dte_table.h"
#include "bridge/external_dispatch.h"
#include "tests/support/dispatch_fixture.h"

namespace velmora {
namespace {

// A main window with a recording host behind the script object.
class DispatchTest : public testing::DispatchFixture<> {};

TEST_F(DispatchTest, NameLookup) {
    struct {
        const char* name;
        DISPID id;
    } cases[] = {{"DTE_IsDTE", 1},        {"DTE_CloseWindow", 2},    {"DTE_GetTEPhone", 4},
                 {"DTE_tsStatus", 27},    {"DTE_clFileName", 38},    {"DTE_norStatus", 43},
                 {"dte_isdte", -1},       {"DTE_ISDTE", -1},          {"DTE_", -1},
                 {"", -1},                {"DTE_IsDTE ", -1},         {"DTE_IsDTE\xff", -1}};
    for (const auto& c : cases) EXPECT_EQ(Id(c.name), c.id) << c.name;

    // Unknown and known names in one lookup: every name is resolved.
    DISPID ids[3] = {7, 7, 7};
    EXPECT_EQ(disp_->GetIDsOfNames(IID_IDispatch, {"DTE_IsDTE", "Nope", "DTE_norStatus"}, 0, ids),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], -1);
    EXPECT_EQ(ids[2], 43);
    EXPECT_EQ(disp_->GetIDsOfNames(IID_IDispatch, {}, 0, ids), S_OK);

    // Every table name resolves to its position.
    for (int i = 1; i <= kDteCount; ++i) EXPECT_EQ(Id(std::string(DteRowById(i)->name)), i);
}

TEST_F(DispatchTest, IsDteByPropertyAndMethod) {
    for (uint16_t flags : {DISPATCH_PROPERTYGET, DISPATCH_METHOD,
                           static_cast<uint16_t>(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        Variant r;
        EXPECT_EQ(Call("DTE_IsDTE", flags, {}, &r), S_OK);
        EXPECT_EQ(r.vt, VT_BOOL);
        EXPECT_EQ(r.lVal, 1);
    }
}

TEST_F(DispatchTest, FlagsSelectMethodOrProperty) {
    Store(dlg_->m_jobs->m_tsStatus, 2);
    Variant r;
    // Property called as a method: nothing, S_OK.
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_EMPTY);
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r, Variant::Int(2));
    // Property read without a result slot: nothing.
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_PROPERTYGET, {}, nullptr), S_OK);
    // Method read as a property: nothing is started, the slot keeps its value.
    host_.calls.clear();
    Variant kept = Variant::I4(77);
    EXPECT_EQ(Call("DTE_SelectMediaFile", DISPATCH_PROPERTYGET, {}, &kept), S_OK);
    EXPECT_EQ(kept, Variant::I4(77));
    EXPECT_TRUE(host_.calls.empty());
    // Unknown identifiers do nothing.
    Variant none;
    for (DISPID id : {0, 44, -1, 1000})
        EXPECT_EQ(disp_->Invoke(id, IID_IDispatch, 0, 3, nullptr, &none, nullptr, nullptr), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
}

TEST_F(DispatchTest, ResultTypes) {
    host_.messageBoxAnswer = 6;
    host_.selectAnswer = "/music/a b.mp3";
    struct {
        const char* name;
        std::vector<Variant> args;
        Variant expected;
    } cases[] = {
        {"DTE_GetVersion", {}, Variant::Bstr("300")},
        {"DTE_MessageBox", {Variant::Bstr("Sure?"), Variant::I4(4)}, Variant::Int(6)},
        {"DTE_SelectMediaFile", {}, Variant::Bstr("/music/a b.mp3")},
        {"DTE_BreakAsyncOperation", {}, Variant::Bool(true)},
        {"DTE_GetTEAid", {}, Variant::Bstr("4")},
        {"DTE_SetTEPhone", {Variant::Bstr("Nokia 3310")}, Variant{}},
        {"DTE_GetTEPhone", {}, Variant::Bstr("Nokia 3310")},
        {"DTE_CloseWindow", {}, Variant{}},
    };
    for (const auto& c : cases) {
        Variant r;
        EXPECT_EQ(Call(c.name, DISPATCH_METHOD, c.args, &r), S_OK) << c.name;
        EXPECT_EQ(r, c.expected) << c.name;
    }
    EXPECT_TRUE(Load(dlg_->m_jobs->m_bBreak));
    EXPECT_EQ(host_.calls.front(), "MessageBox:Sure?:4:velmora");
}

TEST_F(DispatchTest, PropertiesReadFields) {
    JobState& j = *dlg_->m_jobs;
    Store(j.m_xhStatus, 1);
    j.SetXhResponse("<ok/>");
    Store(j.m_wfStatus, 2);
    Store(j.m_songLength, 6000);
    Store(j.m_rtStatus, 1);
    Store(j.m_upStatus, 61);
    Store(j.m_ripStatus, 205);
    Store(j.m_norStatus, 80);
    struct {
        const char* name;
        Variant expected;
    } cases[] = {{"DTE_xhStatus", Variant::Int(1)},   {"DTE_xhResponse", Variant::Bstr("<ok/>")},
                 {"DTE_wfStatus", Variant::Int(2)},   {"DTE_songLength", Variant::Int(6000)},
                 {"DTE_rtStatus", Variant::Int(1)},   {"DTE_upStatus", Variant::Int(61)},
                 {"DTE_ripStatus", Variant::Int(205)}, {"DTE_norStatus", Variant::Int(80)}};
    for (const auto& c : cases) {
        Variant r;
        Call(c.name, DISPATCH_PROPERTYGET, {}, &r);
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

TEST_F(DispatchTest, ClFileNameIsHandedOutOnce) {
    dlg_->m_clFileName = "/music/a b.mp3";
    Variant r1, r2;
    Call("DTE_clFileName", DISPATCH_PROPERTYGET, {}, &r1);
    Call("DTE_clFileName", DISPATCH_PROPERTYGET, {}, &r2);
    EXPECT_EQ(r1, Variant::Bstr("/music/a b.mp3"));
    EXPECT_EQ(r2, Variant::Bstr(""));
}

// A main window that records the ringtone handler's arguments.
class RecordingDlg : public CVelmoraDlg {
public:
    using CVelmoraDlg::CVelmoraDlg;
    std::string seen;
    int MakeRingtone(const std::string& src, const std::string& out, int start, int end) override {
        seen = src + "|" + out + "|" + std::to_string(start) + "|" + std::to_string(end);
        return 1;
    }
};

TEST_F(DispatchTest, ArgumentsArriveInScriptOrder) {
    // DTE_MessageBox: text first, style second; the array holds them last first.
    DispParams p;
    p.rgvarg = {Variant::I4(4), Variant::Bstr("first")};
    Variant r;
    disp_->Invoke(22, IID_IDispatch, 0, DISPATCH_METHOD, &p, &r, nullptr, nullptr);
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_EQ(host_.calls.back(), "MessageBox:first:4:velmora");

    // DTE_MakeRingtone(src, out, 125, 325): the end position is element 0.
    RecordingDlg rec("/opt/velmora");
    CExternalDispatch d([&rec] { return &rec; });
    p.rgvarg = {Variant::I4(325), Variant::I4(125), Variant::Bstr("/t/out.mp3"), Variant::Bstr("/t/src.mp3")};
    Variant started = Variant::I4(9);
    EXPECT_EQ(d.Invoke(31, IID_IDispatch, 0, DISPATCH_METHOD, &p, &started, nullptr, nullptr), S_OK);
    EXPECT_EQ(rec.seen, "/t/src.mp3|/t/out.mp3|125|325");
    EXPECT_EQ(started, Variant::Bool(true));
}

TEST_F(DispatchTest, BadArgumentsAreRefusedWithoutCallingTheHandler) {
    struct {
        const char* name;
        std::vector<Variant> args;
        HRESULT hr;
        std::vector<std::string> calls;
    } cases[] = {
        {"DTE_MessageBox", {}, DISP_E_BADPARAMCOUNT, {}},
        {"DTE_MessageBox", {Variant::Bstr("x")}, DISP_E_BADPARAMCOUNT, {}},
        {"DTE_MessageBox", {Variant::Bstr("x"), Variant::Bstr("four")}, DISP_E_TYPEMISMATCH, {}},
        {"DTE_MessageBox", {Variant::Bstr("x"), Variant::R8(1e300)}, DISP_E_TYPEMISMATCH, {}},
        // Coercions: numbers as text, numeric text as numbers, empty as "".
        {"DTE_MessageBox", {Variant::I4(42), Variant::Bstr(" 4 ")}, S_OK, {"MessageBox:42:4:velmora"}},
        {"DTE_MessageBox", {Variant::R8(2.5), Variant::R8(3.5)}, S_OK, {"MessageBox:2.5:4:velmora"}},
        {"DTE_MessageBox", {Variant{}, Variant::Bool(false)}, S_OK, {"MessageBox::0:velmora"}},
        // Extra arguments are ignored.
        {"DTE_MessageBox", {Variant::Bstr("a"), Variant::I4(1), Variant::Bstr("extra")}, S_OK,
         {"MessageBox:a:1:velmora"}},
    };
    for (const auto& c : cases) {
        host_.calls.clear();
        Variant r;
        EXPECT_EQ(Call(c.name, DISPATCH_METHOD, c.args, &r), c.hr);
        EXPECT_EQ(host_.calls, c.calls);
        if (c.hr != S_OK) {
            EXPECT_EQ(r.vt, VT_EMPTY);
        }
    }
    // Bytes that are not UTF-8 (a file name from the disk) reach the handler
    // unchanged: the bridge carries them both ways.
    host_.calls.clear();
    Variant r;
    Call("DTE_MessageBox", DISPATCH_METHOD, {Variant::Bstr("caf\xe9"), Variant::I4(0)}, &r);
    EXPECT_EQ(host_.calls.back(), "MessageBox:caf\xe9:0:velmora");
}

TEST_F(DispatchTest, ReferenceCountAndInterfaces) {
    EXPECT_EQ(disp_->Release(), -1);  // never destroys the object
    EXPECT_EQ(disp_->AddRef(), 0);
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(disp_->QueryInterface(IID_IDispatch, &a), S_OK);
    EXPECT_EQ(disp_->QueryInterface(IID_IUnknown, &b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, disp_.get());
    EXPECT_EQ(disp_->RefCount(), 2);
    IID other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    void* c = reinterpret_cast<void*>(1);
    EXPECT_EQ(disp_->QueryInterface(other, &c), E_NOINTERFACE);
    EXPECT_EQ(c, nullptr);
    unsigned n = 99;
    EXPECT_EQ(disp_->GetTypeInfoCount(&n), E_NOTIMPL);
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(disp_->GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
}

TEST_F(DispatchTest, CloseWindowEndsTheActiveWindow) {
    CVelmoraApp app;
    dlg_->SetApp(&app);
    struct {
        ActiveWindow active;
        bool pageDialogOpen;
        std::string call;
    } cases[] = {
        {ActiveWindow::Main, false, "EndMain:0"},
        {ActiveWindow::PageDialog, true, "EndPage:1"},
        {ActiveWindow::Other, false, "EndActive:1"},
        {ActiveWindow::None, false, ""},
    };
    for (const auto& c : cases) {
        host_.calls.clear();
        host_.active = c.active;
        app.m_bPageDialogOpen = 1;
        dlg_->m_pageDialog.pDialog = c.pageDialogOpen ? reinterpret_cast<CPageDlg*>(&host_) : nullptr;
        dlg_->m_pageDialog.strValue = "v";
        dlg_->m_pageDialog.strPage = "/p.html";
        dlg_->m_pageDialog.nWidth = 10;
        dlg_->CloseWindow();
        EXPECT_EQ(host_.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        EXPECT_EQ(app.m_bPageDialogOpen, 0);
        if (c.pageDialogOpen) {
            EXPECT_EQ(dlg_->m_pageDialog.pDialog, nullptr);
            EXPECT_EQ(dlg_->m_pageDialog.strPage, "");
            EXPECT_EQ(dlg_->m_pageDialog.nWidth, 0);
            EXPECT_EQ(dlg_->m_pageDialog.strValue, "v");
        }
    }
}

// Start-up hands the command-line file to the window and tears down after.
class RecordingLayer : public IWindowLayer {
public:
    CExternalDispatch* external = nullptr;
    std::string fileSeen;
    void EnableControlContainer(CExternalDispatch* e) override { external = e; }
    void RunMainWindow(CVelmoraDlg& dlg) override {
        Variant r;
        testing::CallDte(*external, "DTE_clFileName", DISPATCH_PROPERTYGET, {}, &r);
        fileSeen = r.bstrVal;
        EXPECT_EQ(TheApp().m_pMainWnd, nullptr);  // this test runs its own app object
        EXPECT_EQ(dlg.ProgramFolder(), "/opt/velmora");
    }
};

TEST_F(DispatchTest, StartupHandsTheFileToThePage) {
    CVelmoraApp app;
    RecordingLayer layer;
    EXPECT_FALSE(app.InitInstance("\"/opt/velmora/velmora\" \"/home/u/My Song.mp3\"", layer, "/opt/velmora"));
    EXPECT_EQ(layer.fileSeen, "/home/u/My Song.mp3");
    EXPECT_EQ(app.m_pExternal, nullptr);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
}  // namespace velmora
