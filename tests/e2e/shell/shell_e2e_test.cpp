// The real program under Xvfb: the window, the bridge seen from page script,
// pages outside the program folder, the close box, closing while a job
// runs, the help window, drops from another program (a real drag source),
// the editing keys in a field, and links to the web.  Each test runs the
// program in a private program folder (a copy of the program and its bridge
// extension, with a test page as the start page) or in the build's own
// program folder with the real pages.  Pages report through their title,
// which the program prints with VELMORA_TRACE_SHELL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/dte_table.h"
#include "bridge/page_origin.h"
#include "tests/e2e/desktop.h"

namespace velmora::e2e {
namespace {

const fs::path kDragSource = DRAG_SOURCE_PATH;

// The JSON a page put in its title, for the given mode ("" when absent).
std::string Report(const std::string& out, const std::string& mode) { return PageReport(out, mode); }

// The last JSON the page put in its title for `mode` ("" when none yet).
std::string LastReport(const std::string& out, const std::string& mode) { return PageReport(out, mode, true); }

class ShellE2E : public ProgramTest {
protected:
    // Starts the program in a private program folder with `page` (one of
    // the test pages) as its start page, waits for its main window and
    // for the page to have painted.
    bool StartOnPage(const std::string& page) {
        if (!Start(ProgramFolder(kPages / page))) return false;
        if (!WaitOut("SHELL: loaded") || !WaitForMain(10s).Found()) return false;
        return WaitUntilPainted();
    }
    // Starts the program in a private copy of the built program folder (the
    // real pages) and waits for its start page and main window.
    bool StartOnRealPages(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}) {
        if (!Start(ProgramFolder(), args, env)) return false;
        if (!WaitOut(StartPageLoaded()) || !WaitForMain(10s).Found()) return false;
        return WaitUntilPainted();
    }

    // Drags what the drag source offers (`sourceArgs`: "uris" and addresses,
    // or "text" and a text) from its window to (x, y) and lets go there, as
    // a person does with the mouse: once the window there has answered that
    // it takes the offer (the program takes any list of addresses, and
    // looks at what it got only when it is dropped), or, for text, which it
    // refuses, after the while an answer takes.  True when the drag has
    // ended.
    bool DropOn(const std::vector<std::string>& sourceArgs, int x, int y) const {
        ProgramRun source;
        if (!source.Start(kDragSource, sourceArgs, Env(), m_root / "drag.txt")) return false;
        if (source.WaitForLine("DRAG: ready", 20s).empty()) return false;
        m_desktop->Xdotool({"mousemove", "--sync", "40", "40", "mousedown", "1"});
        for (int i = 1; i <= 6; ++i)  // past the drag threshold
            m_desktop->Xdotool({"mousemove", "--sync", std::to_string(40 + 6 * i), std::to_string(40 + 4 * i)});
        if (source.WaitForLine("DRAG: begin", 10s).empty()) return false;
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            m_desktop->Xdotool({"mousemove", "--sync", std::to_string(76 + (x - 76) * i / steps),
                                std::to_string(64 + (y - 64) * i / steps)});
        m_desktop->Xdotool({"mousemove", "--sync", std::to_string(x + 2), std::to_string(y + 1)});
        if (sourceArgs[0] == "uris") {
            EXPECT_FALSE(source.WaitForLine("DRAG: status accept=1", 10s).empty()) << "the window refused the drop";
        } else {
            // A refusal reaches the drag source only as an answer that is
            // not an acceptance, which it does not tell: given the time an
            // acceptance takes, and more, none may come.
            std::this_thread::sleep_for(800ms);
            EXPECT_FALSE(source.SawSince("DRAG: status accept=1")) << "the window took the text";
        }
        m_desktop->Xdotool({"mouseup", "1"});
        bool ended = !source.WaitForLine("DRAG: end", 10s).empty();
        source.WaitExit(5s);
        return ended;
    }
};

TEST_F(ShellE2E, PagesReachTheProgramThroughWindowExternal) {
    fs::path prog = ProgramFolder(kPages / "bridge_test.html");
    fs::create_directories(m_root / "velmora-outside");
    fs::copy_file(kPages / "bridge_test.html", m_root / "velmora-outside/bridge_test.html");
    const std::string song = (m_root / "my song.mp3").string();

    ASSERT_TRUE(Start(prog, {song}));
    int code = WaitEnd(90s);
    std::string out = Out();
    ASSERT_EQ(code, 0) << out;

    std::string checks = Report(out, "checks");
    ASSERT_FALSE(checks.empty()) << out;
    EXPECT_TRUE(Has(checks, "\"isDteRead\":true")) << checks;
    EXPECT_TRUE(Has(checks, "\"isDteTruthy\":true")) << checks;
    EXPECT_TRUE(Has(checks, "\"isDteCall\":true,\"isDteCallType\":\"boolean\"")) << checks;
    EXPECT_TRUE(Has(checks, "\"json\":\"{}\",\"keys\":0,")) << checks;
    EXPECT_TRUE(Has(checks, "\"clFileName1\":\"" + song + "\",\"clFileName2\":\"\"")) << checks;
    EXPECT_TRUE(Has(checks, "\"version\":\"300\",\"versionType\":\"string\"")) << checks;
    EXPECT_TRUE(Has(checks, "\"network\":\"e2e net \xc3\xa9\xe4\xb8\xad\"")) << checks;
    EXPECT_TRUE(Has(checks, "\"tsStatus\":0,\"tsStatusType\":\"number\"")) << checks;
    EXPECT_TRUE(Has(checks, "\"xhResponseType\":\"string\"")) << checks;
    EXPECT_TRUE(Has(checks, "\"breakResult\":true")) << checks;
    EXPECT_TRUE(Has(checks, "\"dialogArg\":\"v1\"")) << checks;
    EXPECT_TRUE(Has(checks, "DISP_E_BADPARAMCOUNT")) << checks;
    EXPECT_TRUE(Has(checks, "DISP_E_TYPEMISMATCH")) << checks;
    EXPECT_TRUE(Has(checks, "\"unknownName\":\"undefined\"")) << checks;
    // Every name of the table, and nothing else.
    EXPECT_TRUE(Has(checks, "\"names\":" + std::to_string(kDteCount))) << checks;
    EXPECT_TRUE(Has(checks, "\"view\":\"760x470\"")) << checks;

    EXPECT_TRUE(Has(checks, "\"surrogates\":true")) << checks;
    // A page from a folder beside the program folder is never shown: the
    // view stays on the program's page.
    EXPECT_TRUE(Report(out, "outside").empty()) << out;
    EXPECT_TRUE(Has(Report(out, "refused"), "\"stayed\":true")) << out;
    // Many calls in a row work.
    EXPECT_TRUE(Has(Report(out, "bench"), "\"calls\":2000")) << out;

    // The settings round trip reached the store.
    EXPECT_EQ(ReadText(m_root / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TENetwork"),
              "e2e net \xc3\xa9\xe4\xb8\xad");
    EXPECT_TRUE(Has(out, "SHELL: geometry client=762x472 view=760x470+1+1")) << out;

    // DTE_NavigateURL handed the redirect address to the default browser.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(m_root / "browser.txt"); }, 10s));
    EXPECT_EQ(ReadText(m_root / "browser.txt"), "http://127.0.0.1:9/redir.php?ver=300&aff=4&where=faq+help");
}

TEST_F(ShellE2E, MainWindowOnTheRealStartPageClosesByItsCloseBox) {
    ASSERT_TRUE(fs::exists(kProgramDir / "res/selectSong.html"));
    ASSERT_TRUE(StartOnRealPages()) << Out();
    const WindowBox g = m_main;
    Shot("main-window");

    // Client area 762 by 472 with the page 760 by 470 inside; the window is
    // that plus the frame allowance, and centred on the 1280x800 screen.
    auto [extraW, extraH] = FrameExtra(Out());
    EXPECT_EQ(g.w, 760 + extraW) << Out();
    EXPECT_EQ(g.h, 470 + extraH) << Out();
    EXPECT_GT(extraH, extraW);  // the title bar
    EXPECT_NEAR(g.x, (1280 - g.w) / 2, 1);
    EXPECT_NEAR(g.y, (800 - g.h) / 2, 1);
    EXPECT_TRUE(Has(Out(), "SHELL: geometry client=762x472 view=760x470+1+1")) << Out();

    ClickCloseBox();
    EXPECT_EQ(WaitEnd(20s), 0) << Out();
    EXPECT_TRUE(fs::exists(m_shots / "01-main-window.png"));
}

TEST_F(ShellE2E, ClosingWhileAJobRunsEndsItsChild) {
    fs::path prog = ProgramFolder(kPages / "job_close.html");
    // A stand-in ffmpeg that records its process id and then just waits.
    fs::path pidFile = m_root / "ffmpeg.pid";
    {
        std::ofstream tool(prog / "res/ffmpeg");
        tool << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".tmp'\nmv '" << pidFile.string() << ".tmp' '"
             << pidFile.string() << "'\nexec sleep 120\n";
    }
    fs::permissions(prog / "res/ffmpeg", fs::perms::owner_all);
    fs::path song = prog / "res/tmp/song.mp3";
    std::ofstream(song) << "not really a song";

    ASSERT_TRUE(Start(prog, {song.string()}));
    bool started = WaitFor([&] { return fs::exists(pidFile) && !Report(Out(), "job").empty(); }, 60s);
    std::string job = Report(Out(), "job");
    EXPECT_TRUE(Has(job, "\"started\":true")) << Out();
    ASSERT_TRUE(started) << Out();
    // The job kept the child's id as it started it, before the child ran a
    // line of its script: the id file is there only after that.
    pid_t tool = std::atoi(ReadText(pidFile).c_str());
    ASSERT_GT(tool, 0);

    ASSERT_TRUE(WaitForMain(10s).Found());
    ClickCloseBox();
    EXPECT_EQ(WaitEnd(20s), 0) << Out();
    // The child has ended (gone, or a zombie waiting for its new parent).
    bool ended = WaitFor([&] {
        std::string stat = ReadText("/proc/" + std::to_string(tool) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
    }, 5s);
    EXPECT_TRUE(ended);
    if (!ended) kill(tool, SIGKILL);
}

// Gives the window `id` the keyboard (there is no window manager to do
// it), once the X server says it has it, and presses `keys` into it
// through the X test extension, as a person would.
void PressKeys(const Desktop& d, const std::string& id, const std::string& keys) {
    d.FocusAndWait(d.Box(id));
    if (!keys.empty()) d.Xdotool({"key", "--clearmodifiers", keys});
}

TEST_F(ShellE2E, MessageBoxAlertAndSongChooserWaitForTheirAnswer) {
    fs::path prog = ProgramFolder(kPages / "dialogs.html");
    fs::path song = m_root / "Songs/My Song.MP3";
    fs::create_directories(song.parent_path());
    std::ofstream(song) << "not really a song";
    const Desktop& d = *m_desktop;
    auto type = [&](const std::string& text) { d.Xdotool({"type", "--delay", "20", text}); };
    auto newest = [&](const std::string& title) { return d.FindExact(title); };

    ASSERT_TRUE(Start(prog));
    // The style 0x24 box: Yes and No with a question, caption "velmora"; Yes is
    // the default, N picks No.
    std::string box;
    EXPECT_TRUE(WaitFor([&] { return !(box = newest("velmora")).empty(); }, 60s)) << Out();
    PressKeys(d, box, "");
    d.Screenshot(m_shots / "message-box.png");
    PressKeys(d, box, "alt+n");
    // alert(): caption "  Velmora", one OK.
    std::string alertBox;
    EXPECT_TRUE(WaitFor([&] { return !(alertBox = newest("  Velmora")).empty(); }, 20s)) << Out();
    PressKeys(d, alertBox, "Return");
    // The chooser: type the path (again, if the chooser was not ready for
    // it), then cancel the second one.
    const std::string chooserTitle = "Select audio file to use on mobile phone as ringtone";
    std::string chooser;
    EXPECT_TRUE(WaitFor([&] { return !(chooser = newest(chooserTitle)).empty(); }, 20s)) << Out();
    std::string second;
    for (int attempt = 0; attempt < 4 && !chooser.empty(); ++attempt) {
        PressKeys(d, chooser, "ctrl+l");
        type(song.string());
        d.Xdotool({"key", "Return"});
        if (WaitFor([&] {
                second = newest(chooserTitle);
                return !second.empty() && second != chooser;
            }, 10s))
            break;
    }
    if (second.empty() || second == chooser) {
        m_run.Kill();
        FAIL() << "the song chooser did not take the typed path\n" << Out();
    }
    PressKeys(d, second, "Escape");

    // The third: a typed path that names nothing gets a message and the
    // chooser stays; then the song's bare name, found in the folder the
    // chooser opened in (the last one used).
    std::string third;
    ASSERT_TRUE(WaitFor([&] {
        third = newest(chooserTitle);
        return !third.empty() && third != second;
    }, 20s)) << Out();
    PressKeys(d, third, "ctrl+l");
    type((m_root / "Songs/No Such Song.mp3").string());
    d.Xdotool({"key", "Return"});
    std::string missing;
    EXPECT_TRUE(WaitFor([&] {
        missing = newest(chooserTitle);
        return !missing.empty() && missing != third;
    }, 10s)) << "no message for a file that does not exist";
    d.Screenshot(m_shots / "chooser-missing-file.png");
    if (!missing.empty() && missing != third) {
        PressKeys(d, missing, "Return");
        // The message gone, the chooser is the newest window of its title again.
        EXPECT_TRUE(WaitFor([&] { return newest(chooserTitle) == third; }, 10s));
    }
    PressKeys(d, third, "ctrl+a");
    type("My Song.MP3");
    d.Xdotool({"key", "Return"});

    EXPECT_EQ(WaitEnd(30s), 0) << Out();
    std::string r = Report(Out(), "dialogs");
    ASSERT_FALSE(r.empty()) << Out();
    EXPECT_TRUE(Has(r, "\"box\":7")) << r;
    EXPECT_TRUE(Has(r, "\"badStyle\":0")) << r;
    EXPECT_TRUE(Has(r, "\"file\":\"" + song.string() + "\"")) << r;
    EXPECT_TRUE(Has(r, "\"cancelled\":\"\"")) << r;
    EXPECT_TRUE(Has(r, "\"again\":\"" + song.string() + "\"")) << r;
}

// "Save a copy as...": a download link of our page asks where to save, and
// the copy is the file's exact bytes; a new-window link to a page does
// nothing.
TEST_F(ShellE2E, SaveACopyAsAsksWhereAndCopiesTheFile) {
    fs::create_directories(m_root / "prog/res/tmp");
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
    std::ofstream(m_root / "prog/res/tmp/ringtone.mp3", std::ios::binary) << bytes;
    std::ofstream(m_root / "prog/res/other.html") << "<html><body>other</body></html>";
    fs::path target = m_root / "Saved/my copy.mp3";
    fs::create_directories(target.parent_path());

    ASSERT_TRUE(StartOnPage("save_copy.html")) << Out();
    // The page link first: nothing opens (given the time the copy link's
    // chooser takes to show, and more).
    Click("page");
    WaitUntilPainted();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(m_desktop->FindExact("Save a copy as").empty());
    // The copy link: the save dialog, answered with a typed path.
    Click("copy");
    std::string chooser;
    ASSERT_TRUE(WaitFor([&] { return !(chooser = m_desktop->FindExact("Save a copy as")).empty(); }, 20s)) << Out();
    PressKeys(*m_desktop, chooser, "");
    m_desktop->Screenshot(m_shots / "save-a-copy.png");
    PressKeys(*m_desktop, chooser, "ctrl+a");
    m_desktop->Xdotool({"type", "--delay", "20", target.string()});
    m_desktop->Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return fs::exists(target) && ReadText(target) == bytes; }, 20s));

    EXPECT_EQ(Terminate(30s), 0) << Out();
    EXPECT_EQ(ReadText(target), bytes);
}


// F1 on a desktop where nothing opens help.chm: the help opens in the
// program's own window, with its contents and index, and closes with the
// program.
TEST_F(ShellE2E, F1WithNoHelpFileHandlerShowsTheHelp) {
    ASSERT_TRUE(fs::exists(kProgramDir / "res/help/toc.hhc"));
    // A desktop with no programs: the system's file types, icons and
    // settings schemas (the web engine's network side reads the proxy
    // settings), but no desktop files, so nothing opens help.chm.
    const fs::path data = m_root / "desktop-data";
    fs::create_directories(data);
    for (const char* shared : {"mime", "icons", "glib-2.0"})
        if (fs::exists(fs::path("/usr/share") / shared)) fs::create_directory_symlink(fs::path("/usr/share") / shared, data / shared);
    const Desktop& d = *m_desktop;
    ASSERT_TRUE(StartOnRealPages({}, {"XDG_DATA_DIRS=" + data.string()})) << Out();
    d.Key("F1");

    WindowBox help = d.WaitForWindow("^Velmora Help$", 20s);
    ASSERT_TRUE(help.Found()) << Out();
    const std::string helpFolder = "SHELL: help loaded file://" + (m_prog / "res/help/").string();
    // It opens at the page about the screen the start page shows.
    EXPECT_TRUE(WaitOut(helpFolder + "song.html", 30s)) << Out();
    EXPECT_TRUE(d.Windows("^Error$").empty()) << "the help-file error box opened";
    d.Screenshot(m_shots / "help-contents.png");

    // The contents: the next entry shows its page.
    d.FocusAndWait(help);
    d.Keys({"alt+c", "Tab", "Down"});
    EXPECT_TRUE(WaitOut(helpFolder + "song.html", 20s)) << Out();
    // The index: a keyword typed into its search field, and its page.  The
    // field filters the index a moment after the typing (GTK's search
    // field waits for more keys), and the program tells nothing of it.
    d.Keys({"alt+i", "Tab"});
    d.Type("keyboard");
    std::this_thread::sleep_for(500ms);
    d.Keys({"Tab", "Return"});
    EXPECT_TRUE(WaitOut(helpFolder + "keyboard.html", 20s)) << Out();
    d.Screenshot(m_shots / "help-index.png");
    // F1 again shows the same window rather than a second one (a second
    // would show in the time the first took, and more).
    d.Focus(m_main);
    d.Key("F1");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(d.Windows("^Velmora Help$").size(), 1u);

    EXPECT_EQ(Terminate(15s), 0) << Out();
    EXPECT_TRUE(fs::exists(m_shots / "help-index.png"));
}

// A song dropped on the window goes onto the road, as a song named on the
// command line does; an address, an HTML file or text dropped there changes
// nothing.
TEST_F(ShellE2E, DroppedSongStartsTheRoadOtherDropsChangeNothing) {
    const fs::path song = m_root / "Dropped Song.mp3";
    ASSERT_TRUE(MakeSong("sine=frequency=440:duration=8", song, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const fs::path html = m_root / "dropped.html";
    fs::copy_file(kPages / "dropped.html", html);
    ASSERT_TRUE(StartOnRealPages()) << Out();
    const int cx = m_main.x + m_main.w / 2, cy = m_main.y + m_main.h / 2;
    Shot("start");

    const size_t before = Out().size();
    EXPECT_TRUE(DropOn({"uris", "https://example.com/page"}, cx, cy)) << "the drag did not end";
    EXPECT_TRUE(DropOn({"uris", PathToFileUri(html.string())}, cx, cy));
    EXPECT_TRUE(DropOn({"text", "https://example.com/text"}, cx, cy));
    // Nothing may load: given the time a dropped song takes to load, and more.
    std::this_thread::sleep_for(1500ms);
    Shot("address-html-text");
    std::string after = Out().substr(before);
    EXPECT_FALSE(Has(after, "SHELL: loaded")) << after;
    EXPECT_FALSE(Has(after, "DROPPED PAGE")) << after;
    EXPECT_FALSE(fs::exists(m_root / "browser.txt")) << "a dropped address went to the browser";

    EXPECT_TRUE(DropOn({"uris", PathToFileUri(song.string())}, cx, cy));
    EXPECT_TRUE(WaitFor([&] { return Has(Out().substr(before), StartPageLoaded()); }, 30s)) << Out();
    EXPECT_TRUE(WaitOut("SHELL: title Velmora - Choose the part for your ringtone", 60s)) << Out();
    Shot("song");
    EXPECT_EQ(Terminate(15s), 0) << Out();
}

// Select all, cut, copy, paste, undo and redo, Shift+Delete, Shift+Insert
// and Ctrl+Backspace work in a text field; outside it, select all does not
// select the page.
TEST_F(ShellE2E, EditingKeysWorkInAField) {
    ASSERT_TRUE(StartOnPage("edit_keys.html")) << Out();
    Click("field");
    ASSERT_TRUE(WaitFor([&] { return Has(LastReport(Out(), "edit"), "\"focused\":true"); }, 10s)) << Out();

    struct {
        std::vector<std::string> keys;
        const char* value;
    } steps[] = {
        {{"End", "ctrl+BackSpace"}, "one two "},
        {{"ctrl+a", "ctrl+x"}, ""},
        {{"ctrl+v"}, "one two "},
        {{"ctrl+z"}, ""},
        {{"ctrl+shift+z"}, "one two "},
        {{"shift+Home", "shift+Delete"}, ""},
        {{"shift+Insert"}, "one two "},
        {{"ctrl+a", "ctrl+c", "End", "ctrl+v"}, "one two one two "},
    };
    for (const auto& step : steps) {
        m_desktop->Keys(step.keys);
        const std::string want = "\"value\":\"" + std::string(step.value) + "\"";
        EXPECT_TRUE(WaitFor([&] { return Has(LastReport(Out(), "edit"), want); }, 10s))
            << step.keys.back() << ": " << LastReport(Out(), "edit");
    }
    Shot("editing-keys");

    // Outside the field: Ctrl+A selects nothing.  A selection would change
    // the page's title, so the page has painted and stayed still a while.
    Click("text");
    ASSERT_TRUE(WaitFor([&] { return Has(LastReport(Out(), "edit"), "\"focused\":false"); }, 10s)) << Out();
    m_desktop->Keys({"ctrl+a"});
    WaitUntilPainted(800ms);
    EXPECT_TRUE(Has(LastReport(Out(), "edit"), "\"pageSelection\":0")) << LastReport(Out(), "edit");
    EXPECT_EQ(Terminate(15s), 0) << Out();
}

// Closing the program (SIGTERM) while the "Save a copy as" chooser is open
// closes the chooser too; nobody has to answer it.
TEST_F(ShellE2E, SigtermClosesTheSaveChooser) {
    fs::create_directories(m_root / "prog/res/tmp");
    std::ofstream(m_root / "prog/res/tmp/ringtone.mp3", std::ios::binary) << "not really a ringtone";
    ASSERT_TRUE(StartOnPage("save_copy.html")) << Out();
    Click("copy");
    ASSERT_TRUE(m_desktop->WaitForWindow("^Save a copy as$", 20s).Found()) << Out();
    EXPECT_EQ(Terminate(10s), 0) << Out();
}

// Links on a page: web addresses open in the person's browser, whether or
// not they ask for a new window; the view itself never leaves the
// program's pages.
TEST_F(ShellE2E, WebLinksOpenInTheBrowserAndTheViewStays) {
    ASSERT_TRUE(StartOnPage("links.html")) << Out();
    Shot("links");
    const size_t before = Out().size();
    const fs::path opened = m_root / "browser.txt";
    for (const auto& [link, address] : {std::pair{"plain", "http://velmora.invalid/plain"}, std::pair{"new", "http://velmora.invalid/new"}}) {
        fs::remove(opened);
        Click(link);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(opened); }, 10s)) << address << Out();
        EXPECT_EQ(ReadText(opened), address);
    }
    fs::remove(opened);
    Click("elsewhere");
    // Nothing may load: given the time a web link took to reach the browser, and more.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(Has(Out().substr(before), "SHELL: loaded")) << Out().substr(before);
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_EQ(Terminate(15s), 0) << Out();
}

}  // namespace
}  // namespace velmora::e2e
