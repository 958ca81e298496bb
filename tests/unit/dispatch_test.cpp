/*
 * Drives the script object that pages talk to through its COM-style calls, checking names, flags,
 * argument conversion, results and reference counting. A name is looked up to get its number, then
 * Invoke runs with that number, and the result slot is compared with what a recording host or a
 * recording dialog noted. Tests on the fixture share its dialog, host and dispatch object, while
 * those that need each handler's exact arguments build their own dispatch over a RecordingDlg. The
 * last tests step outside the script calls, to closing windows and to start-up with a file on the
 * command line.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/dispatch/external_dispatch.h"
#include "app/velmora_app.h"
#include "app/velmora_dlg.h"
#include "bridge/dte_table.h"
#include "tests/support/dispatch_fixture.h"
#include "tests/support/recording_dlg.h"

namespace velmora {
namespace {

// A main window with a recording host behind the script object.
class DispatchTest : public testing::DispatchFixture<> {};

TEST_F(DispatchTest, NameLookup) {
    // The lookup is exact: other letter case, a trailing space, a stray byte, a bare prefix and
    // the empty name all give -1. The numbers for known names are positions in the table, counted
    // from 1.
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
    // One unknown name makes the whole call report failure, yet the names around it still get
    // their numbers. The slots start at 7, so a lookup that stopped at "Nope" would leave a 7 in
    // the last one.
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
    // DTE_IsDTE is the row that answers under either flag and under both together, so a page may
    // write it with or without parentheses.
    for (uint16_t flags : {DISPATCH_PROPERTYGET, DISPATCH_METHOD,
                           static_cast<uint16_t>(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        Variant r;
        EXPECT_EQ(Call("DTE_IsDTE", flags, {}, &r), S_OK);
        EXPECT_EQ(r.vt, VT_BOOL);
        // True is held as 1 here, not as the -1 that COM uses for VARIANT_TRUE, so code that
        // compares with -1 would go wrong.
        EXPECT_EQ(r.lVal, 1);
    }
}

TEST_F(DispatchTest, FlagsSelectMethodOrProperty) {
    Store(dlg_->m_jobs->m_tsStatus, 2);
    Variant r;
    // Property called as a method: nothing, S_OK.
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_METHOD, {}, &r), S_OK);
    // The call reports success even though nothing was read, so a caller can tell the two cases
    // apart only by the slot still being empty.
    EXPECT_EQ(r.vt, VT_EMPTY);
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r, Variant::Int(2));
    // Property read without a result slot: nothing.
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_PROPERTYGET, {}, nullptr), S_OK);
    // Method read as a property: nothing is started, the slot keeps its value.
    host_.calls.clear();
    // 77 is a marker: it shows that the slot was not written at all, which a slot that starts
    // empty could not tell from one that was cleared.
    Variant kept = Variant::I4(77);
    EXPECT_EQ(Call("DTE_SelectMediaFile", DISPATCH_PROPERTYGET, {}, &kept), S_OK);
    EXPECT_EQ(kept, Variant::I4(77));
    EXPECT_TRUE(host_.calls.empty());
    // Unknown identifiers do nothing.
    Variant none;
    // 0 and kDteCount + 1 are the first numbers outside the valid range 1 to kDteCount, and -1 is
    // what a failed lookup gives. The 3 is both flags, method (1) and property read (2), so a
    // refusal cannot be put down to the flags. The parameters are null as well, which these
    // numbers must survive.
    for (DISPID id : {0, kDteCount + 1, -1, 1000})
        EXPECT_EQ(disp_->Invoke(id, IID_IDispatch, 0, 3, nullptr, &none, nullptr, nullptr), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
}

// The rows the bridge answers on its own thread give there exactly what
// Invoke gives on the user-interface thread, for every way of calling them;
// only rows that read the job block or constants are among them, and none
// before the job block is given.
TEST_F(DispatchTest, AnyThreadAnswersAreInvokesAnswers) {
    Variant r;
    HRESULT hr = E_NOTIMPL;
    // Until a job block is given, each row declines, even those that answer with a constant, so
    // the caller has to go through Invoke.
    for (int id = 1; id <= kDteCount; ++id)
        EXPECT_FALSE(disp_->InvokeOnAnyThread(id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, &r, &hr)) << id;

    disp_->AnswerOnAnyThreadFrom(dlg_->m_jobs);
    JobState& jobs = *dlg_->m_jobs;
    // Each field gets a different value, 11 for m_xhStatus up to 18 for m_norStatus, so a row
    // wired to the wrong field shows up as a wrong number.
    int32_t value = 11;
    for (auto* field : {&jobs.m_xhStatus, &jobs.m_tsStatus, &jobs.m_wfStatus, &jobs.m_songLength, &jobs.m_rtStatus,
                        &jobs.m_upStatus, &jobs.m_ripStatus, &jobs.m_norStatus})
        Store(*field, value++);
    jobs.SetXhResponse("<answer>\u00e9</answer>");
    // Reading this name empties the field, so it must not be answered off the user-interface
    // thread. It is filled here so that the check after the loop can show that asking for it there
    // left it alone.
    dlg_->m_clFileName = "/music/song.mp3";

    std::set<std::string> anyThread;
    for (const DteRow& row : kDteTable) {
        const DISPID id = Id(std::string(row.name));
        for (uint16_t flags : {DISPATCH_METHOD, DISPATCH_PROPERTYGET,
                               static_cast<uint16_t>(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
            // Both slots start with the same marker, so the comparison also covers calls that
            // leave the slot untouched: if one side writes and the other does not, they differ.
            Variant there = Variant::I4(77);
            HRESULT thereHr = E_NOTIMPL;
            // A declined row is skipped, not failed; which rows may decline is settled by the set
            // of names compared after the loop.
            if (!disp_->InvokeOnAnyThread(id, flags, nullptr, &there, &thereHr)) continue;
            anyThread.insert(std::string(row.name));
            Variant here = Variant::I4(77);
            EXPECT_EQ(Call(std::string(row.name), flags, {}, &here), thereHr) << row.name << " " << flags;
            EXPECT_EQ(here, there) << row.name << " " << flags;
        }
    }
    // The set must match exactly, in both directions. A new row that answers on the bridge's
    // thread has to be added here, and a row that stops doing so fails as well. A name gets in
    // when it answers for at least one of the three flag values.
    EXPECT_EQ(anyThread, (std::set<std::string>{"DTE_IsDTE", "DTE_GetVersion", "DTE_xhStatus", "DTE_xhResponse",
                                                "DTE_tsStatus", "DTE_wfStatus", "DTE_songLength", "DTE_rtStatus",
                                                "DTE_upStatus", "DTE_ripStatus", "DTE_norStatus", "DTE_upMessage"}));
    EXPECT_EQ(dlg_->m_clFileName, "/music/song.mp3");

    // Passing null takes the job block away again, and a row that answered a moment ago goes back
    // to declining.
    disp_->AnswerOnAnyThreadFrom(nullptr);
    EXPECT_FALSE(disp_->InvokeOnAnyThread(Id("DTE_tsStatus"), DISPATCH_PROPERTYGET, nullptr, &r, &hr));
}

TEST_F(DispatchTest, ResultTypes) {
    // The host's answers are set beforehand, so the calls below return at once with known values:
    // 6 from the message box, and a path with a space from the file chooser.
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
    // The rows run in order on one dialog, and the order matters: DTE_GetTEPhone expects the text
    // that the DTE_SetTEPhone row before it stored.
    for (const auto& c : cases) {
        Variant r;
        EXPECT_EQ(Call(c.name, DISPATCH_METHOD, c.args, &r), S_OK) << c.name;
        EXPECT_EQ(r, c.expected) << c.name;
    }
    // The break request leaves its mark in the job block, besides the true it gives the page.
    EXPECT_TRUE(Load(dlg_->m_jobs->m_bBreak));
    // The message box is the first row to reach the host, hence front(). The script passed only
    // the text and the style 4; the last part is added on the way to the host.
    EXPECT_EQ(host_.calls.front(), "MessageBox:Sure?:4:velmora");
}

// The first read takes the name and leaves the field empty. The second still answers a string, the
// empty one, and not an empty variant, so a page can treat both answers alike.
TEST_F(DispatchTest, ClFileNameIsHandedOutOnce) {
    dlg_->m_clFileName = "/music/a b.mp3";
    Variant r1, r2;
    Call("DTE_clFileName", DISPATCH_PROPERTYGET, {}, &r1);
    Call("DTE_clFileName", DISPATCH_PROPERTYGET, {}, &r2);
    EXPECT_EQ(r1, Variant::Bstr("/music/a b.mp3"));
    EXPECT_EQ(r2, Variant::Bstr(""));
}

// Every name, called as a page calls it, reaches its own handler with its
// own arguments and answers that handler's value; every property reads its
// own field.
TEST_F(DispatchTest, EveryNameReachesItsOwnHandler) {
    testing::RecordingDlg rec("/opt/velmora");
    rec.number = 7;  // a true/false row answers true, a number row 7
    JobState& j = *rec.m_jobs;
    Store(j.m_xhStatus, 11);
    j.SetXhResponse("<xh/>");
    Store(j.m_tsStatus, 12);
    Store(j.m_wfStatus, 13);
    Store(j.m_songLength, 14);
    Store(j.m_rtStatus, 15);
    Store(j.m_upStatus, 16);
    Store(j.m_ripStatus, 17);
    Store(j.m_norStatus, 18);
    rec.m_clFileName = "/music/cl.mp3";
    // The lambda keeps a reference to rec, so rec has to be declared first and thus outlive the
    // dispatch object. The fixture's own dialog and host take no part in this test.
    CExternalDispatch d([&rec] { return &rec; });

    constexpr uint16_t M = DISPATCH_METHOD, P = DISPATCH_PROPERTYGET;
    auto S = [](const char* t) { return Variant::Bstr(t); };
    auto N = [](int32_t n) { return Variant::I4(n); };
    // The expected text carries the handler's name, so a row routed to a neighbour with the same
    // signature still fails on its result.
    auto Answer = [](const char* handler) { return Variant::Bstr(std::string(handler) + " answer"); };
    const Variant yes = Variant::Bool(true), none;
    struct {
        const char* name;
        uint16_t flags;
        std::vector<Variant> args;  // script order
        const char* call;           // what the handler saw; "" for a field
        Variant result;
    } rows[] = {
        {"DTE_IsDTE", M | P, {}, "IsDTE()", yes},
        {"DTE_CloseWindow", M, {}, "CloseWindow()", none},
        {"DTE_ShowModalDialog", M, {S("T"), S("p.html"), S("arg"), N(1), N(2), N(3), N(4)},
         "ShowModalDialog(T,p.html,arg,1,2,3,4)", Answer("ShowModalDialog")},
        {"DTE_GetTEPhone", M, {}, "GetTEPhone()", Answer("GetTEPhone")},
        {"DTE_SetTEPhone", M, {S("phone")}, "SetTEPhone(phone)", none},
        {"DTE_GetTENetwork", M, {}, "GetTENetwork()", Answer("GetTENetwork")},
        {"DTE_SetTENetwork", M, {S("net")}, "SetTENetwork(net)", none},
        {"DTE_GetTEAid", M, {}, "GetTEAid()", Answer("GetTEAid")},
        {"DTE_SetTEAid", M, {S("aid")}, "SetTEAid(aid)", none},
        {"DTE_GetTENVCheck", M, {}, "GetTENVCheck()", Answer("GetTENVCheck")},
        {"DTE_SetTENVCheck", M, {S("nv")}, "SetTENVCheck(nv)", none},
        {"DTE_GetTETips", M, {}, "GetTETips()", Answer("GetTETips")},
        {"DTE_SetTETips", M, {S("tips")}, "SetTETips(tips)", none},
        {"DTE_GetVersion", M, {}, "GetVersion()", Answer("GetVersion")},
        {"DTE_GetDialogArgument", M, {}, "GetDialogArgument()", Answer("GetDialogArgument")},
        {"DTE_SetDialogRetValue", M, {S("ret")}, "SetDialogRetValue(ret)", none},
        {"DTE_ShowAboutBox", M, {}, "ShowAboutBox()", none},
        {"DTE_ShowContact", M, {}, "ShowContact()", none},
        {"DTE_ShowCompatibility", M, {}, "ShowCompatibility()", Answer("ShowCompatibility")},
        {"DTE_ShowUsage", M, {}, "ShowUsage()", none},
        {"DTE_NavigateURL", M, {S("faq")}, "NavigateURL(faq)", none},
        {"DTE_MessageBox", M, {S("text"), N(4)}, "MessageBox(text,4)", Variant::Int(7)},
        {"DTE_MakeHttpRequest", M, {S("http://h/x")}, "MakeHttpRequest(http://h/x)", yes},
        {"DTE_xhStatus", P, {}, "", Variant::Int(11)},
        {"DTE_xhResponse", P, {}, "", Variant::Bstr("<xh/>")},
        {"DTE_TranscodeMedia", M, {S("a.wma"), S("a.mp3"), S("a.wav")}, "TranscodeMedia(a.wma,a.mp3,a.wav)", yes},
        {"DTE_tsStatus", P, {}, "", Variant::Int(12)},
        {"DTE_BuildWaveforms", M, {S("a.wav")}, "BuildWaveforms(a.wav)", yes},
        {"DTE_wfStatus", P, {}, "", Variant::Int(13)},
        {"DTE_songLength", P, {}, "", Variant::Int(14)},
        {"DTE_MakeRingtone", M, {S("a.mp3"), S("r.mp3"), N(125), N(325)}, "MakeRingtone(a.mp3,r.mp3,125,325,0,0)", yes},
        {"DTE_rtStatus", P, {}, "", Variant::Int(15)},
        {"DTE_SelectMediaFile", M, {}, "SelectMediaFile()", Answer("SelectMediaFile")},
        {"DTE_UploadRingtone", M, {S("r.mp3"), S("sid")}, "UploadRingtone(r.mp3,sid)", yes},
        {"DTE_upStatus", P, {}, "", Variant::Int(16)},
        {"DTE_GrabAudioDataFromCD", M, {S("0"), S("2"), S("t.wav")}, "GrabAudioDataFromCD(0,2,t.wav)", yes},
        {"DTE_ripStatus", P, {}, "", Variant::Int(17)},
        {"DTE_clFileName", P, {}, "", Variant::Bstr("/music/cl.mp3")},
        {"DTE_GetDrivesInfo", M, {}, "GetDrivesInfo()", Answer("GetDrivesInfo")},
        {"DTE_GetTracksInfo", M, {N(1)}, "GetTracksInfo(1)", Answer("GetTracksInfo")},
        {"DTE_BreakAsyncOperation", M, {}, "BreakAsyncOperation()", yes},
        {"DTE_NormalizeAudio", M, {S("r.mp3")}, "NormalizeAudio(r.mp3)", yes},
        {"DTE_norStatus", P, {}, "", Variant::Int(18)},
        {"DTE_upMessage", P, {}, "", Variant::Bstr("")},  // no upload has failed
        // A page's view begins anywhere: its times reach the handler as text,
        // fractions and all.
        {"DTE_GetPeaks", M, {S("a.wav"), Variant::R8(12.5), N(300), N(680)}, "GetPeaks(a.wav,12.5,300,680)",
         Answer("GetPeaks")},
        {"DTE_GetFailureInfo", M, {S("rt")}, "GetFailureInfo(rt)", Answer("GetFailureInfo")},
        {"DTE_StartSharing", M, {S("/m/r.mp3")}, "StartSharing(/m/r.mp3)", Answer("StartSharing")},
        {"DTE_StopSharing", M, {}, "StopSharing()", none},
        {"DTE_shareStatus", P, {}, "", Variant::Bstr("{\"sharing\":false,\"left\":0,\"ended\":\"\",\"downloads\":[]}")},
        {"DTE_ShowInFolder", M, {S("/m/r.mp3")}, "ShowInFolder(/m/r.mp3)", yes},
        {"DTE_DecodeStretch", M, {S("/m/a.mp3"), S("w.rmx"), N(150), N(4650)}, "DecodeStretch(/m/a.mp3,w.rmx,150,4650)",
         yes},
        {"DTE_GetStreamInfo", M, {S("w.rmx")}, "GetStreamInfo(w.rmx)", Answer("GetStreamInfo")},
        {"DTE_GetWaveformImage", M, {S("w.rmx"), N(3)}, "GetWaveformImage(w.rmx,3)", Answer("GetWaveformImage")},
    };
    std::vector<std::string> routed;
    for (const auto& row : rows) {
        // Emptied for each row, so that the comparison below also catches a handler called twice
        // or a second handler called along with the right one.
        rec.calls.clear();
        Variant r;
        EXPECT_EQ(testing::CallDte(d, row.name, row.flags, row.args, &r), S_OK) << row.name;
        std::vector<std::string> expected;
        // A property row expects an empty list: its value must come from the field without any
        // recorded handler running.
        if (*row.call) expected.push_back(row.call);
        EXPECT_EQ(rec.calls, expected) << row.name;
        EXPECT_EQ(r, row.result) << row.name;
        routed.push_back(row.name);
    }
    // The table above holds every name of the script object, in its order.
    std::vector<std::string> names;
    // This makes the list above complete by force: a name added to the table, removed from it or
    // moved fails here until the rows follow.
    for (const DteRow& row : DteTable()) names.emplace_back(row.name);
    EXPECT_EQ(routed, names);
}

TEST_F(DispatchTest, ArgumentsArriveInScriptOrder) {
    // DTE_MessageBox: text first, style second; the array holds them last first.
    DispParams p;
    // Element 0 is the last script argument, so the style 4 comes before the text. The array is
    // built by hand here, so the reversed layout itself is what gets checked.
    p.rgvarg = {Variant::I4(4), Variant::Bstr("first")};
    Variant r;
    // 22 is the position of DTE_MessageBox in the table, as 31 further down is that of
    // DTE_MakeRingtone. Both are written out, so they must change if the table's order does.
    disp_->Invoke(22, IID_IDispatch, 0, DISPATCH_METHOD, &p, &r, nullptr, nullptr);
    // Stops the test here when nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_EQ(host_.calls.back(), "MessageBox:first:4:velmora");

    // DTE_MakeRingtone(src, out, 125, 325): the end position is element 0.
    testing::RecordingDlg rec("/opt/velmora");
    CExternalDispatch d([&rec] { return &rec; });
    p.rgvarg = {Variant::I4(325), Variant::I4(125), Variant::Bstr("/t/out.mp3"), Variant::Bstr("/t/src.mp3")};
    // Starts as the number 9, so the true expected below can only come from the call itself.
    Variant started = Variant::I4(9);
    EXPECT_EQ(d.Invoke(31, IID_IDispatch, 0, DISPATCH_METHOD, &p, &started, nullptr, nullptr), S_OK);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"MakeRingtone(/t/src.mp3,/t/out.mp3,125,325,0,0)"});
    EXPECT_EQ(started, Variant::Bool(true));
}

TEST_F(DispatchTest, RingtoneFadesAreOptionalTrailingArguments) {
    testing::RecordingDlg rec("/opt/velmora");
    CExternalDispatch d([&rec] { return &rec; });
    auto S = [](const char* t) { return Variant::Bstr(t); };
    auto N = [](int32_t n) { return Variant::I4(n); };
    // The handler takes six values in each call that reaches it; a fade that is left out arrives
    // as 0. An empty variant in the fifth place also counts as 0, which lets a script give only
    // the second fade: (1, 2, empty, 30) arrives as 1,2,0,30. Three arguments fail on the count,
    // while "soft" fails on the type even though the required four are good.
    struct {
        std::vector<Variant> args;  // script order
        HRESULT hr;
        const char* call;  // "" when the handler is not called
    } cases[] = {
        {{S("s"), S("o"), N(1), N(2)}, S_OK, "MakeRingtone(s,o,1,2,0,0)"},
        {{S("s"), S("o"), N(1), N(2), N(50)}, S_OK, "MakeRingtone(s,o,1,2,50,0)"},
        {{S("s"), S("o"), N(1), N(2), N(50), Variant::R8(120)}, S_OK, "MakeRingtone(s,o,1,2,50,120)"},
        {{S("s"), S("o"), N(1), N(2), Variant{}, N(30)}, S_OK, "MakeRingtone(s,o,1,2,0,30)"},
        // The first four stay required; a fade that is no number is refused.
        {{S("s"), S("o"), N(1)}, DISP_E_BADPARAMCOUNT, ""},
        {{S("s"), S("o"), N(1), N(2), S("soft")}, DISP_E_TYPEMISMATCH, ""},
    };
    for (const auto& c : cases) {
        rec.calls.clear();
        Variant r;
        EXPECT_EQ(testing::CallDte(d, "DTE_MakeRingtone", DISPATCH_METHOD, c.args, &r), c.hr) << c.call;
        std::vector<std::string> expected;
        if (*c.call) expected.push_back(c.call);
        // On a refusal the list must stay empty: arguments are converted before the handler is
        // called, so it never sees half of a bad call.
        EXPECT_EQ(rec.calls, expected);
    }
}

TEST_F(DispatchTest, BadArgumentsAreRefusedWithoutCallingTheHandler) {
    // A missing argument and one of the wrong type give different errors. 1e300 is a number but
    // does not fit a 32-bit integer, so it counts as the wrong type. Of the accepted ones, " 4 "
    // loses its spaces and becomes 4, the style 3.5 is rounded to 4, the text 2.5 stays "2.5", and
    // false becomes 0. An empty variant as text leaves nothing between the two colons of
    // "MessageBox::0:velmora".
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
            // A refused call leaves the result slot as it was, so the page sees no value beside
            // the error.
            EXPECT_EQ(r.vt, VT_EMPTY);
        }
    }
    // Bytes that are not UTF-8 (a file name from the disk) reach the handler
    // unchanged: the bridge carries them both ways.
    host_.calls.clear();
    Variant r;
    // The byte 0xE9 alone is not valid UTF-8, and a conversion that checked or replaced such bytes
    // would change the file name, so that it no longer matched the one on disk.
    Call("DTE_MessageBox", DISPATCH_METHOD, {Variant::Bstr("caf\xe9"), Variant::I4(0)}, &r);
    EXPECT_EQ(host_.calls.back(), "MessageBox:caf\xe9:0:velmora");
}

TEST_F(DispatchTest, ReferenceCountAndInterfaces) {
    // The count starts at 0 and is only a number, so one Release takes it to -1 and the object
    // lives on; its lifetime belongs to the owner that disp_ stands for, not to the callers.
    EXPECT_EQ(disp_->Release(), -1);  // never destroys the object
    EXPECT_EQ(disp_->AddRef(), 0);
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(disp_->QueryInterface(IID_IDispatch, &a), S_OK);
    EXPECT_EQ(disp_->QueryInterface(IID_IUnknown, &b), S_OK);
    // Both interfaces give the same pointer, as COM's identity rule asks of IUnknown, and it is
    // the object itself.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, disp_.get());
    // Each successful QueryInterface adds one: from 0, the two calls above make 2.
    EXPECT_EQ(disp_->RefCount(), 2);
    IID other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Starts as a pointer that is not null, so that the check below proves the failed query
    // cleared it, as COM requires.
    void* c = reinterpret_cast<void*>(1);
    EXPECT_EQ(disp_->QueryInterface(other, &c), E_NOINTERFACE);
    EXPECT_EQ(c, nullptr);
    unsigned n = 99;
    EXPECT_EQ(disp_->GetTypeInfoCount(&n), E_NOTIMPL);
    // The refused call leaves the caller's number alone, so the return code must be checked before
    // the number is used.
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(disp_->GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
}

TEST_F(DispatchTest, CloseWindowEndsTheActiveWindow) {
    CVelmoraApp app;
    dlg_->SetApp(&app);
    // Which window is active decides which end call the host gets, and with what code: the main
    // window ends with 0, a page dialog or another window with 1. With no active window nothing is
    // ended.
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
        // Only the page dialog row gets something to end; the others pass null. The fields below
        // are filled in each row, so that the clearing checked further down has something to
        // clear.
        dlg_->SetPageDialog(PageDialogPhase::Open, c.pageDialogOpen ? &host_.standInEnd : nullptr);
        dlg_->m_pageDialog.strValue = "v";
        dlg_->m_pageDialog.strPage = "/p.html";
        dlg_->m_pageDialog.nWidth = 10;
        dlg_->CloseWindow();
        EXPECT_EQ(host_.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        EXPECT_EQ(app.m_bPageDialogOpen, 0);
        // Closing the page dialog resets its pointer, page and size for the next one but keeps
        // strValue. Clearing that field along with the others would lose the value at the moment
        // the window closes.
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
    // Set by EnableControlContainer and used without a null check in RunMainWindow, so start-up
    // has to make the calls in that order.
    CExternalDispatch* external = nullptr;
    std::string fileSeen;
    void EnableControlContainer(CExternalDispatch* e) override { external = e; }
    void RunMainWindow(CVelmoraDlg& dlg) override {
        Variant r;
        // Reads the name the way a page would, while the main window counts as running. This is
        // the one read that gets the file, since reading empties it.
        testing::CallDte(*external, "DTE_clFileName", DISPATCH_PROPERTYGET, {}, &r);
        fileSeen = r.bstrVal;
        EXPECT_EQ(dlg.ProgramFolder(), "/opt/velmora");
    }
};

TEST_F(DispatchTest, StartupHandsTheFileToThePage) {
    CVelmoraApp app;
    RecordingLayer layer;
    // The first quoted part is the program itself and is skipped; the second is the file, and its
    // quotes keep "My Song.mp3" in one piece. False is the expected answer after a good run too:
    // as in MFC programs built around a dialog, it means that no message loop should follow.
    EXPECT_FALSE(app.InitInstance("\"/opt/velmora/velmora\" \"/home/u/My Song.mp3\"", layer, "/opt/velmora"));
    EXPECT_EQ(layer.fileSeen, "/home/u/My Song.mp3");
    // By the time InitInstance returns, both pointers are null again, so code that runs later must
    // not count on a window or a script object being there.
    EXPECT_EQ(app.m_pExternal, nullptr);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
}  // namespace velmora
