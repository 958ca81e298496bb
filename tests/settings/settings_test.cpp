// The main window's settings: start-up and first paint, defaults, the edge
// cases of stored values, and the page methods.
#include "settings/velmora_settings.h"

#include <functional>
#include <map>

#include "app/dispatch/external_dispatch.h"
#include "app/velmora_dlg.h"
#include "tests/settings/scratch_store.h"
#include "tests/support/dispatch_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using testing::Lines;
using testing::ScratchStore;
using testing::Trace;

// Tests the settings from the stored bytes up to the page methods, checking the result, the file
// left behind and, in most tests, the exact order of trace lines. Small helpers build the expected
// trace piece by piece and Join puts the pieces together. A settings object opens the registry and
// binds six values when made, and releases them in reverse when destroyed. Reads and writes happen
// in between, when a getter or setter needs them, and a write still pending is tried again during
// destruction.
std::vector<std::string> Bindings() {
    std::vector<std::string> lines;
    for (const char* n : {"TEPhone", "TENetwork", "TEAid", "TENVCheck", "TEInstDir", "TETips"})
        lines.push_back(Trace(std::string("constructed object registry::value with name \"") + n + "\""));
    return lines;
}

// The reverse of the binding order, with the registry last because the values depend on it.
// UnwritableStore picks lines by index: 3 is TEAid, 5 is TEPhone and 6 the registry, so a change
// of order here must be carried over there.
std::vector<std::string> Destructions() {
    std::vector<std::string> lines;
    for (const char* n : {"TETips", "TEInstDir", "TENVCheck", "TEAid", "TENetwork", "TEPhone"})
        lines.push_back(Trace(std::string("destructed object registry::value with name \"") + n + "\""));
    lines.push_back(Trace("destructing registry"));
    return lines;
}

// The size counts stored bytes and not visible text: "no" followed by a zero byte is traced as 3
// bytes.
std::string ReadOk(const std::string& name, size_t size) {
    return Trace("reading value for key \"" + name + "\" from registry ... OK (read data size is " +
                 std::to_string(size) + " bytes)");
}
std::string ReadFailed(const std::string& name) {
    return Trace("reading value for key \"" + name + "\" from registry ... Failed!");
}
// A failed write names the size it tried to store, so just the ending differs between the two
// outcomes.
std::string Wrote(const std::string& name, size_t size, bool ok = true) {
    return Trace("writing current value of key \"" + name + "\" (data size is " +
                 std::to_string(size) + " bytes) to registry ... " + (ok ? "OK" : "Failed!"));
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The main window with the tip-of-the-day page observed.
class TipCountingDlg : public CVelmoraDlg {
public:
    using CVelmoraDlg::CVelmoraDlg;
    int tips = 0;
    // Counting replaces showing the page, so the check runs without a real window.
    void ShowTipOfTheDay() override { ++tips; }
};

// Start-up and first paint as the window runs them.
int RunWindow(const std::string& programFolder) {
    // The dialog ends with this function, so its destruction lines and last writes fall inside the
    // caller's capture.
    TipCountingDlg dlg(programFolder);
    dlg.InitSettingsAtStartup();
    // No paint event arrives in a test, so the flag is set by hand.
    dlg.m_bFirstPaint = true;
    dlg.FirstPaintTipCheck();
    dlg.FirstPaintTipCheck();  // later paints do not check again
    return dlg.tips;
}

class SettingsTest : public ScratchStore {};

TEST_F(SettingsTest, FreshStart) {
    ::testing::internal::CaptureStdout();
    int tips = RunWindow("/opt/velmora");
    // TEInstDir is written without being read first, and "/opt/velmora" has 12 bytes. TEAid and
    // TETips have defaults, so a failed read is followed by writing the default: "4" is 1 byte and
    // "yes" is 3.
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStdout()),
              Join({{Trace("constructing registry for \"Software\\Velmora\" ... OK")},
                    Bindings(),
                    {Wrote("TEInstDir", 12), ReadFailed("TEAid"), Wrote("TEAid", 1),
                     ReadFailed("TETips"), Wrote("TETips", 3)},
                    Destructions()}));
    EXPECT_EQ(tips, 1);
    EXPECT_EQ(Stored("TEInstDir"), "/opt/velmora");
    EXPECT_EQ(Stored("TEAid"), "4");
    EXPECT_EQ(Stored("TETips"), "yes");
    // TEPhone, TENetwork and TENVCheck are bound but neither read nor set during start-up, so they
    // have no files.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"TEAid", "TEInstDir", "TETips"}));

    // The next start reads what the first one stored and writes only TEInstDir.
    ::testing::internal::CaptureStdout();
    tips = RunWindow("/usr/lib/velmora");
    // The defaults stored by the first run are now found, so no write follows either read.
    // "/usr/lib/velmora" has 16 bytes.
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStdout()),
              Join({{Trace("constructing registry for \"Software\\Velmora\" ... OK")},
                    Bindings(),
                    {Wrote("TEInstDir", 16), ReadOk("TEAid", 1), ReadOk("TETips", 3)},
                    Destructions()}));
    EXPECT_EQ(tips, 1);
    EXPECT_EQ(Stored("TEInstDir"), "/usr/lib/velmora");
}

TEST_F(SettingsTest, TipOfTheDayAtFirstPaint) {
    // The comparison ignores case and stops at a zero byte, so "yes", zero, "no" counts as yes. A
    // trailing space makes the text differ and shows no tip. An empty value takes the default
    // "yes" and is the one case whose file changes.
    struct {
        std::string stored;
        int tips;
        std::string after;
    } cases[] = {{"YES", 1, "YES"}, {"yEs", 1, "yEs"}, {"no", 0, "no"},
                 {"", 1, "yes"},     {"yes ", 0, "yes "}, {std::string("yes\0no", 6), 1, std::string("yes\0no", 6)}};
    for (const auto& c : cases) {
        Store("TETips", c.stored);
        ::testing::internal::CaptureStdout();
        int tips = RunWindow("/opt/velmora");
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(tips, c.tips) << c.stored;
        // Checked after the dialog is gone, so a write during its destruction would show up too.
        EXPECT_EQ(Stored("TETips"), c.after) << c.stored;
    }
}

// What a getter or setter returns, stores and traces, from stored bytes that
// other tools or earlier runs left behind.
TEST_F(SettingsTest, StoredValueCases) {
    // One byte more than the 1024 that a read can take, so reading this value fails.
    const std::string over(1025, 'x');
    struct Case {
        const char* what;
        std::map<std::string, std::string> seed;
        // Runs one case on a new settings object and returns what the getters gave, joined into
        // one string where there are several.
        std::function<std::string(CVelmoraSettings&)> act;
        std::string result;
        std::string name;                  // value checked afterwards
        std::optional<std::string> after;  // its file, nullopt: absent
        // Just the lines printed while act runs; opening, binding and destruction are captured
        // apart.
        std::vector<std::string> trace;
    };
    // A getter uses the text up to the first zero byte. If that is empty, because the read failed
    // or the value is empty or begins with zero, a setting with a default returns the default and
    // writes it back; one without returns "" and leaves the file alone. For example, TENVCheck
    // holding a single zero byte reads as 1 byte, gives no text, and so "0" is returned and
    // written. Setters cut at the zero byte before writing: "ab", zero, "cd" is stored as 2 bytes.
    const Case cases[] = {
        {"terminating zero written by another tool", {{"TETips", std::string("no\0", 3)}},
         [](auto& s) { return s.GetTETips(); }, "no", "TETips", std::string("no\0", 3),
         {ReadOk("TETips", 3)}},
        {"1025 bytes, with a default", {{"TEAid", over}},
         [](auto& s) { return s.GetTEAid(); }, "4", "TEAid", "4",
         {ReadFailed("TEAid"), Wrote("TEAid", 1)}},
        {"1025 bytes, no default: read again every time", {{"TEPhone", over}},
         [](auto& s) { return s.GetTEPhone() + s.GetTEPhone(); }, "", "TEPhone", over,
         {ReadFailed("TEPhone"), ReadFailed("TEPhone")}},
        {"exactly 1024 bytes", {{"TENetwork", std::string(1024, 'n')}},
         [](auto& s) { return s.GetTENetwork(); }, std::string(1024, 'n'), "TENetwork",
         std::string(1024, 'n'), {ReadOk("TENetwork", 1024)}},
        {"leading zero byte, no default", {{"TEPhone", std::string("\0abc", 4)}},
         [](auto& s) { return s.GetTEPhone(); }, "", "TEPhone", std::string("\0abc", 4),
         {ReadOk("TEPhone", 4)}},
        {"leading zero byte, with a default", {{"TENVCheck", std::string("\0", 1)}},
         [](auto& s) { return s.GetTENVCheck(); }, "0", "TENVCheck", "0",
         {ReadOk("TENVCheck", 1), Wrote("TENVCheck", 1)}},
        {"empty value, with a default", {{"TETips", ""}},
         [](auto& s) { return s.GetTETips(); }, "yes", "TETips", "yes",
         {ReadOk("TETips", 0), Wrote("TETips", 3)}},
        {"absent, no default: nothing written", {},
         [](auto& s) { return s.GetTEPhone() + s.GetTENetwork() + s.GetTEPhone(); }, "",
         "TEPhone", std::nullopt,
         {ReadFailed("TEPhone"), ReadFailed("TENetwork"), ReadFailed("TEPhone")}},
        {"a set value is served without a read", {{"TEPhone", "old"}},
         [](auto& s) { s.SetTEPhone("Nokia"); return s.GetTEPhone(); }, "Nokia", "TEPhone",
         "Nokia", {Wrote("TEPhone", 5)}},
        {"setting with a default set empty", {},
         [](auto& s) { s.SetTEAid(""); return s.GetTEAid(); }, "4", "TEAid", "4",
         {Wrote("TEAid", 0), Wrote("TEAid", 1)}},
        {"text ends at a zero byte", {},
         [](auto& s) { s.SetTENetwork(std::string("ab\0cd", 5)); return s.GetTENetwork(); }, "ab",
         "TENetwork", "ab", {Wrote("TENetwork", 2)}},
        {"changed on disk after the first read", {{"TEPhone", "first"}},
         [this](auto& s) {
             std::string r = s.GetTEPhone();
             // The file changes behind the settings object's back. The second get still answers
             // "first" from memory, and since nothing is pending, destruction leaves "second" in
             // the file.
             Store("TEPhone", "second");
             return r + "|" + s.GetTEPhone();
         },
         "first|first", "TEPhone", "second", {ReadOk("TEPhone", 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the files of the previous case, so that a value absent from seed is truly
        // absent.
        fs::remove_all(root_ / "velmora");
        // The files are seeded before the settings object exists, as if left by an earlier run.
        for (const auto& [name, bytes] : c.seed) Store(name, bytes);
        ::testing::internal::CaptureStdout();
        {
            CVelmoraSettings settings;
            ::testing::internal::GetCapturedStdout();  // opening and binding: see FreshStart
            ::testing::internal::CaptureStdout();
            // The case has to run before the capture is collected on the next line, since its
            // trace is what gets compared.
            EXPECT_EQ(c.act(settings), c.result);
            EXPECT_EQ(Lines(::testing::internal::GetCapturedStdout()), c.trace);
            ::testing::internal::CaptureStdout();
        }
        ::testing::internal::GetCapturedStdout();
        // Comes after the inner scope, so the file is judged with the settings object already
        // destroyed.
        EXPECT_EQ(Stored(c.name), c.after);
    }
}

// The key cannot be created: everything is traced as failed, the settings
// live in memory for the run and pending ones are tried once more at the end.
TEST_F(SettingsTest, UnwritableStore) {
    std::ofstream(root_ / "plain-file") << "x";
    // The configuration folder is itself a regular file here, so the key folder cannot be made,
    // not even by root.
    setenv("XDG_CONFIG_HOME", (root_ / "plain-file").c_str(), 1);
    ::testing::internal::CaptureStdout();
    {
        CVelmoraSettings settings;
        EXPECT_FALSE(settings.Registry().isOpen());
        settings.SetTEPhone("Nokia");
        // The failed write did not lose the value: it is served from memory and causes no read.
        EXPECT_EQ(settings.GetTEPhone(), "Nokia");
        EXPECT_EQ(settings.GetTEAid(), "4");
        // The second call adds no trace line. The first one failed to read, took the default "4"
        // and failed to write it, but kept it in memory.
        EXPECT_EQ(settings.GetTEAid(), "4");
        // With no default there is nothing to keep, so TENetwork has no pending write at the end.
        EXPECT_EQ(settings.GetTENetwork(), "");
    }
    // Each pending value is tried once more just before its own destructed line. Destruction runs
    // in reverse, so TEAid comes before TEPhone although TEPhone was set first.
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStdout()),
              Join({{Trace("constructing registry for \"Software\\Velmora\" ... Failed!")},
                    Bindings(),
                    {Wrote("TEPhone", 5, false), ReadFailed("TEAid"), Wrote("TEAid", 1, false),
                     ReadFailed("TENetwork")},
                    {Destructions()[0], Destructions()[1], Destructions()[2],
                     Wrote("TEAid", 1, false), Destructions()[3], Destructions()[4],
                     Wrote("TEPhone", 5, false), Destructions()[5], Destructions()[6]}}));
}

// Page methods through window.external, across two runs of the program.
TEST_F(SettingsTest, PageMethods) {
    // Declared outside the scope below so that it outlives the dialog that is given its address.
    testing::FakeHost host;
    // The last two bytes are the UTF-8 form of the letter U with two dots; they must come back
    // unchanged.
    const std::string phone = "Nokia 3310 \xc3\x9c";  // UTF-8 text is kept as it is
    ::testing::internal::CaptureStdout();
    {
        CVelmoraDlg dlg("/opt/velmora");
        dlg.SetHost(&host);
        // The dispatcher reaches the dialog through this callable. The dialog is declared first
        // and so outlives it.
        CExternalDispatch disp([&dlg] { return &dlg; });
        EXPECT_EQ(testing::CallDteMethod(disp, "DTE_SetTEPhone", {Variant::Bstr(phone)}), Variant{});
        EXPECT_EQ(testing::CallDteMethod(disp, "DTE_GetTEPhone"), Variant::Bstr(phone));
        testing::CallDteMethod(disp, "DTE_SetTETips", {Variant::Bstr("")});
        // The empty text is really stored at first; the default replaces it when the getter is
        // called.
        EXPECT_EQ(Stored("TETips"), "");
        EXPECT_EQ(testing::CallDteMethod(disp, "DTE_GetTETips"), Variant::Bstr("yes"));
        EXPECT_EQ(Stored("TETips"), "yes");
        // Left empty on purpose, with no get after it, so that the second run starts from an empty
        // file.
        testing::CallDteMethod(disp, "DTE_SetTETips", {Variant::Bstr("")});
    }
    EXPECT_EQ(Stored("TEPhone"), phone);
    // Closing the first run did not fill in the default: that happens in the getter and not at
    // destruction.
    EXPECT_EQ(Stored("TETips"), "");
    {
        // A new dialog has nothing in memory, so these answers come from the files or the
        // defaults.
        CVelmoraDlg dlg("/opt/velmora");
        CExternalDispatch disp([&dlg] { return &dlg; });
        EXPECT_EQ(testing::CallDteMethod(disp, "DTE_GetTEPhone"), Variant::Bstr(phone));
        EXPECT_EQ(testing::CallDteMethod(disp, "DTE_GetTETips"), Variant::Bstr("yes"));
        EXPECT_EQ(testing::CallDteMethod(disp, "DTE_GetTENVCheck"), Variant::Bstr("0"));
    }
    ::testing::internal::GetCapturedStdout();
    // Both defaults reached the disk through the getters: TETips was stored empty, and TENVCheck
    // had not been set in either run.
    EXPECT_EQ(Stored("TETips"), "yes");
    EXPECT_EQ(Stored("TENVCheck"), "0");
}

}  // namespace
}  // namespace velmora
