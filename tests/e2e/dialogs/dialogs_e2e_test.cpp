// Page dialogs in the real program under Xvfb: the value handed in and out
// between an opener page and its dialog page, the dialog window (caption,
// size, place, keys, close box, no popup menu), F1 with and without the
// help file, the popup menu's commands with the real built-in pages, the
// tip of the day, and ending the program while a dialog is open.
//
// Each test runs the program in a private program folder whose start page
// is tests/e2e/dialogs/pages/opener.html; the command-line argument picks
// what it does, and it reports through its title, which the program prints
// with VELMORA_TRACE_SHELL.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/e2e/desktop.h"
#include "tests/support/loopback_server.h"

namespace velmora::e2e {
namespace {

// How many times `what` occurs in `text`.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class DialogsE2E : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The desktop's default handlers: stand-ins that write down what
        // they were asked to open.
        InstallStandInHandlers(m_root, {{"browser", "x-scheme-handler/http"},
                                        {"helpviewer", "application/vnd.ms-htmlhelp"}});
    }

    // Clicks the middle of the main window until the program starts opening
    // its `n`th page dialog (a click can be lost while the desktop is busy).
    bool OpenDialogByClick(const WindowBox& main, size_t n) {
        for (int i = 0; i < 3; ++i) {
            m_desktop->Click(main.x + main.w / 2, main.y + main.h / 2);
            if (WaitFor([&] { return Count(m_run.Log(), "SHELL: page dialog opening") >= n; }, 5s)) return true;
        }
        return false;
    }

    // A private program folder with the opener as the start page; with
    // `builtInPages` also the program's own help pages, and with `helpFile`
    // the help file beside the program.
    fs::path MakeProgramFolder(bool builtInPages, bool helpFile) {
        fs::path prog = ProgramFolder(kPages / "opener.html");
        fs::copy_file(kPages / "pageDialog.html", prog / "res/pageDialog.html");
        AddProbe(prog / "res/pageDialog.html");
        if (builtInPages) {
            for (const char* page : {"aboutBox.html", "helpContact.html", "helpCompatibility.html", "helpUsage.html",
                                     "tipOfTheDay.html"}) {
                fs::copy_file(kProgramDir / "res" / page, prog / "res" / page);
                AddProbe(prog / "res" / page);
            }
            for (const char* dir : {"css", "img", "js"})
                if (fs::exists(kProgramDir / "res" / dir))
                    fs::copy(kProgramDir / "res" / dir, prog / "res" / dir, fs::copy_options::recursive);
        }
        if (helpFile) WriteText(prog / "help.chm", "ITSF stand-in help file");
        return prog;
    }

    void Start(const fs::path& prog, const std::string& scenario) { ASSERT_TRUE(ProgramTest::Start(prog, {scenario})); }

    // The program's visible windows: main window, dialogs, menus, tooltips.
    std::vector<std::string> ProgramWindows() const { return m_desktop->Search({"--class", "velmora"}); }
    // Whether a popup menu has opened since `before` was taken: a window
    // that was not there then, placed by the program itself (no window
    // manager frames it), and tall enough for the menu's entries, which a
    // tooltip is not. A listing can miss a window that is being mapped or
    // unmapped elsewhere, so a window merely missing from `before` (the
    // main window, say) must not count.
    bool MenuOpenedSince(const std::vector<std::string>& before) const {
        for (const std::string& id : ProgramWindows()) {
            if (std::find(before.begin(), before.end(), id) != before.end()) continue;
            WindowBox w = m_desktop->Box(id);
            if (w.overrideRedirect && w.h >= 100) return true;
        }
        return false;
    }
    std::string WindowName(const WindowBox& w) const { return m_desktop->Title(w.id); }
    std::string Report(const std::string& mode) const { return PageReport(m_run.Log(), mode); }
    // Clicks the close button of a window whose client area is
    // `clientWidth` wide.
    void ClickCloseBox(const WindowBox& w, int clientWidth) const {
        const Point p = CloseBox(w, clientWidth);
        m_desktop->Click(p.x, p.y);
    }
    // A picture of the screen once the dialog page `page` (its file name)
    // has loaded in its new web process and painted.
    void ShotOf(const std::string& page, const std::string& name) {
        WaitUntilPainted(250ms, 20s, page);
        m_desktop->Screenshot(m_shots / (name + ".png"));
    }
};

// The opener opens two dialogs one after the other and reports; each
// dialog page acts on its own (see pages/pageDialog.html).
TEST_F(DialogsE2E, DialogValueTravelsBetweenOpenerAndDialogPage) {
    fs::path prog = MakeProgramFolder(false, false);
    Start(prog, "exchange");
    int code = m_run.WaitExit(90s);
    ASSERT_EQ(code, 0) << m_run.Log();

    std::string r = Report("exchange");
    ASSERT_FALSE(r.empty()) << m_run.Log();
    // A page that never stores a value hands back the argument.
    EXPECT_TRUE(Has(r, "\"never\":\"never\"")) << r;
    // Two stores, then DTE_CloseWindow: the second value; the dialog page
    // read it back at once.
    EXPECT_TRUE(Has(r, "\"twice\":\"two\"")) << r;
    EXPECT_TRUE(Has(r, "\"arg\":\"twice\",\"afterSet\":\"two\"")) << r;
    // After the dialog the main page reads the value it left.
    EXPECT_TRUE(Has(r, "\"mainArg\":\"two\"")) << r;
    // DTE_CloseWindow in the dialogs closed only them: the opener went on.
    EXPECT_TRUE(Has(r, "\"mainStillOpen\":true")) << r;
    // A page dialog asked for from inside one is refused with its own
    // argument, and the open dialog's value stays.
    EXPECT_TRUE(Has(r, "\"nested\":\"nested arg\",\"nestedCompat\":\"\",\"argAfterNested\":\"two\"")) << r;
}

TEST_F(DialogsE2E, DialogWindowKeysPopupMenuHelpKeyAndCloseBox) {
    fs::path prog = MakeProgramFolder(false, false);
    Start(prog, "window");
    WindowBox dialog = m_desktop->WaitForWindow("^  E2E dialog$", 60s);
    ASSERT_TRUE(dialog.Found()) << m_run.Log();
    WindowBox main = m_desktop->WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());
    ShotOf("pageDialog.html", "page-dialog");

    // Caption: two spaces and the title.  Size: the page's 500 by 300 plus
    // the main window's frame allowance; centred over the main window
    // whatever left and top the page asked for.
    EXPECT_EQ(WindowName(dialog), "  E2E dialog");
    auto [extraW, extraH] = FrameExtra(m_run.Log());
    ASSERT_GT(extraW, 0) << m_run.Log();
    EXPECT_EQ(dialog.w, 500 + extraW);
    EXPECT_EQ(dialog.h, 300 + extraH);
    EXPECT_NEAR(dialog.x + dialog.w / 2.0, main.x + main.w / 2.0, 1.0);
    EXPECT_NEAR(dialog.y + dialog.h / 2.0, main.y + main.h / 2.0, 1.0);

    // Enter does not close it (a closing dialog would be gone in the time
    // it took to show, and more).
    ASSERT_TRUE(m_desktop->FocusAndWait(dialog));
    m_desktop->Key("Return");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(m_desktop->WaitForWindow("^  E2E dialog$", 5s).Found());

    // No popup menu over the dialog's page (one would open at once; given
    // a while more).
    auto before = ProgramWindows();
    m_desktop->Xdotool({"mousemove", "--sync", std::to_string(dialog.x + dialog.w / 2),
                       std::to_string(dialog.y + dialog.h * 2 / 3), "click", "3"});
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(MenuOpenedSince(before)) << "a menu opened over the page dialog";
    m_desktop->Key("Escape");

    // F1 without a help file: one error box, captioned "Error", over the dialog.
    m_desktop->Focus(dialog);
    m_desktop->Key("F1");
    WindowBox box = m_desktop->WaitForWindow("^Error$", 20s);
    ASSERT_TRUE(box.Found()) << m_run.Log();
    m_desktop->Screenshot(m_shots / "help-file-missing.png");
    // Listings can only miss a window, never add one: the most of a few
    // counts (a second box must not come in the while they take).
    size_t boxes = 0;
    for (int i = 0; i < 5; ++i) boxes = std::max(boxes, m_desktop->Windows("^Error$").size());
    EXPECT_EQ(boxes, 1u);
    m_desktop->Focus(box);
    m_desktop->Key("Return");
    EXPECT_TRUE(m_desktop->WaitUntilGone("^Error$", 10s));
    EXPECT_TRUE(m_desktop->WaitForWindow("^  E2E dialog$", 5s).Found());
    EXPECT_TRUE(Report("window").empty()) << "the dialog ended early";

    // The close box cancels: the value the page stored goes to the opener.
    ClickCloseBox(dialog, 500 + 2);
    int code = m_run.WaitExit(30s);
    EXPECT_EQ(code, 0) << m_run.Log();
    std::string r = Report("window");
    EXPECT_TRUE(Has(r, "\"value\":\"kept by cancel\",\"mainArg\":\"kept by cancel\"")) << m_run.Log();
}

// The real built-in pages from the popup menu, the tip of the day at the
// start, Go to Homepage, and F1 with the help file beside the program.
TEST_F(DialogsE2E, MenuCommandsTipOfTheDayAndHelpFile) {
    SetSetting("TETips", "YES");
    fs::path prog = MakeProgramFolder(true, true);
    Start(prog, "menu");

    struct Page {
        const char* caption;
        int width, height;
        const char* page = "";  // its file
    };
    auto checkAndClose = [&](const Page& p, const std::string& shot) {
        const std::string regex = "^" + std::string(p.caption) + "$";
        WindowBox w = m_desktop->WaitForWindow(regex, 60s);
        ASSERT_TRUE(w.Found()) << p.caption << "\n" << m_run.Log();
        auto [extraW, extraH] = FrameExtra(m_run.Log());
        EXPECT_EQ(WindowName(w), p.caption);
        EXPECT_EQ(w.w, p.width + extraW) << p.caption;
        EXPECT_EQ(w.h, p.height + extraH) << p.caption;
        if (!shot.empty()) {
            const std::string page = p.page;
            ShotOf(page, shot);
        }
        ClickCloseBox(w, p.width + 2);
        EXPECT_TRUE(m_desktop->WaitUntilGone(regex, 10s)) << p.caption;
    };

    // TETips "YES": the tip of the day at the first paint.
    checkAndClose({"  Velmora - Tip of the day", 476, 284, "tipOfTheDay.html"}, "tip-of-the-day");
    WindowBox main = m_desktop->WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());

    // The menu's entries, reached with the arrow keys (separators are skipped).
    struct {
        int downs;
        Page page;
    } items[] = {
        {2, {"  Velmora - Phone Compatibility Test", 700, 520}},
        {3, {"  Velmora - How to use the application", 700, 520}},
        {4, {"  Velmora - FAQ and Contact us", 722, 520}},
        {5, {"  Velmora - Tip of the day", 476, 284}},
        {6, {"  About Velmora", 247, 245, "aboutBox.html"}},
    };
    const int px = main.x + main.w / 2, py = main.y + main.h - 120;
    for (const auto& item : items) {
        auto before = ProgramWindows();
        m_desktop->Xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py), "click", "3"});
        ASSERT_TRUE(WaitFor([&] { return MenuOpenedSince(before); }, 10s))
            << "no popup menu for " << item.page.caption << "\n" << m_run.Log();
        if (item.downs == 2) m_desktop->Screenshot(m_shots / "popup-menu.png");
        m_desktop->Key("Down", item.downs);
        m_desktop->Key("Return");
        checkAndClose(item.page, item.downs == 6 ? "about-box" : "");
    }

    // Go to Homepage: the redirect address in the default browser.
    auto before = ProgramWindows();
    m_desktop->Xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py), "click", "3"});
    ASSERT_TRUE(WaitFor([&] { return MenuOpenedSince(before); }, 10s)) << "no popup menu\n" << m_run.Log();
    m_desktop->Key("Down");
    m_desktop->Key("Return");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(m_root / "browser.txt"); }, 15s));
    EXPECT_EQ(ReadText(m_root / "browser.txt"), "http://127.0.0.1:9/redir.php?ver=300&aff=4&where=homepage");

    // F1 with the help file beside the program: the desktop's handler gets
    // it, and no error box shows.
    m_desktop->Focus(main);
    m_desktop->Key("F1");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(m_root / "helpviewer.txt"); }, 15s)) << m_run.Log();
    // (GIO hands a local file to the handler as a path or as its address.)
    const std::string opened = ReadText(m_root / "helpviewer.txt"), help = (prog / "help.chm").string();
    EXPECT_TRUE(opened == help || opened == "file://" + help) << opened;
    // No error box comes (it would come with the handler's call; given a while more).
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(m_desktop->Windows("^Error$").empty());

    ClickCloseBox(main, 762);
    EXPECT_EQ(m_run.WaitExit(30s), 0) << m_run.Log();
}

// A page dialog given a page that is not one of the program's own (a web
// address, a file outside res/) shows it as a browser would, without the
// bridge.  Each page tells the loopback server that it ran and whether it
// found window.external; the close box then ends the dialog.
TEST_F(DialogsE2E, OutsidePagesShowInADialogWithoutTheBridge) {
    const std::string probe =
        "<script>var x = window.external;"
        "new Image().src = '%REPORT%?from=%FROM%&bridge=' + !!(x && x.DTE_IsDTE);</script>";
    auto page = [&](const std::string& report, const std::string& from) {
        std::string html = "<!DOCTYPE html><html><head><title>Outside</title></head><body><p>Outside</p>" + probe +
                           "</body></html>";
        html.replace(html.find("%REPORT%"), 8, report);
        html.replace(html.find("%FROM%"), 6, from);
        return html;
    };
    velmora::testing::LoopbackServer server(velmora::testing::Replying([&](const velmora::testing::ReceivedRequest& r) {
        if (r.RequestLine().rfind("GET /page.html ", 0) == 0)
            return velmora::testing::HttpReply(200, "OK", page("/report", "web"), "Content-Type: text/html\r\n");
        return velmora::testing::HttpReply(204, "No Content", "");
    }));
    const fs::path file = m_root / "elsewhere" / "page.html";
    WriteText(file, page(server.Url("/report"), "file"));

    auto reported = [&](const std::string& from) {
        std::string line;
        WaitFor([&] {
            for (const auto& r : server.Requests())
                if (r.RequestLine().find("/report?from=" + from) != std::string::npos) line = r.RequestLine();
            return !line.empty();
        }, 30s);
        return line;
    };
    struct {
        std::string from, address;
    } cases[] = {{"web", server.Url("/page.html")}, {"file", file.string()}};
    fs::path prog = MakeProgramFolder(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        Start(prog, "outside=" + c.address);
        WindowBox dialog = m_desktop->WaitForWindow("^  E2E outside$", 60s);
        ASSERT_TRUE(dialog.Found()) << m_run.Log();
        const std::string line = reported(c.from);
        EXPECT_NE(line.find("bridge=false"), std::string::npos) << "the page did not run: " << line;
        m_desktop->Screenshot(m_shots / ("outside-" + c.from + ".png"));
        ClickCloseBox(dialog, 400 + 2);
        EXPECT_EQ(m_run.WaitExit(30s), 0) << m_run.Log();
        EXPECT_TRUE(Has(Report("outside"), "\"value\":\"outside arg\"")) << m_run.Log();
    }
}

// The web processes the program has started and that still run.
int WebProcesses(pid_t program) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = ReadText(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        if (std::atoi(stat.c_str() + close + 4) == program) ++n;
    }
    return n;
}

// The About box asked for by a page: it opens in the main page's web
// process and shows with its page (which reached the program: its Esc is
// the page's DTE_CloseWindow); the page's call returns at once; and an Esc
// pressed as soon as the dialog is being opened, before its window shows,
// closes it all the same.
TEST_F(DialogsE2E, AboutSharesTheWebProcessAndEscAtOnceClosesIt) {
    fs::path prog = MakeProgramFolder(true, false);
    Start(prog, "about");
    WindowBox main = m_desktop->WaitForWindow("^Velmora$", 60s);
    ASSERT_TRUE(main.Found()) << m_run.Log();
    ASSERT_TRUE(WaitFor([&] { return WebProcesses(m_run.Pid()) == 1; }, 30s)) << WebProcesses(m_run.Pid());
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title about ready", 30s).empty()) << m_run.Log();
    auto open = [&](size_t n) { return OpenDialogByClick(main, n); };

    ASSERT_TRUE(open(1)) << m_run.Log();
    WindowBox about = m_desktop->WaitForWindow("^  About Velmora$", 30s);
    ASSERT_TRUE(about.Found()) << m_run.Log();
    EXPECT_FALSE(m_run.WaitForLine("SHELL: title about asked 1", 10s).empty()) << "the call did not return";
    EXPECT_EQ(WebProcesses(m_run.Pid()), 1) << "the dialog started a web process of its own";
    ShotOf("aboutBox.html", "about-shared");
    m_desktop->FocusAndWait(about);
    m_desktop->Key("Escape");
    EXPECT_TRUE(m_desktop->WaitUntilGone("^  About Velmora$", 10s)) << "the page's Esc did not close it";

    // Esc at once: pressed when the program starts opening the dialog, whose
    // page now takes a second to load (the window shows only then).
    std::string slow = ReadText(prog / "res/aboutBox.html");
    slow.insert(slow.find("</head>"), "<script>for (var t = Date.now(); Date.now() - t < 1000;) {}</script>");
    WriteText(prog / "res/aboutBox.html", slow);
    ASSERT_TRUE(open(2)) << m_run.Log();
    m_desktop->Key("Escape");
    // A dialog still open would show by now even with its page unloaded:
    // what must not happen is given its page's second and more.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(m_desktop->Windows("^  About Velmora$").empty()) << "Esc pressed at once was lost";
    EXPECT_EQ(Count(m_run.Log(), "SHELL: page dialog closed"), 2u) << m_run.Log();
    EXPECT_TRUE(Has(m_run.Log(), "SHELL: page dialog cancelled before showing")) << m_run.Log();

    // The program goes on as before: About opens again.
    ASSERT_TRUE(open(3)) << m_run.Log();
    about = m_desktop->WaitForWindow("^  About Velmora$", 30s);
    ASSERT_TRUE(about.Found()) << m_run.Log();
    ClickCloseBox(about, 247 + 2);
    EXPECT_TRUE(m_desktop->WaitUntilGone("^  About Velmora$", 10s));
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(30s), 0) << m_run.Log();
}

// The dialogs whose value the page waits for, DTE_ShowCompatibility and
// DTE_ShowModalDialog: they open in the main page's web process and still
// hand their value back; the waiting page's timers do not run meanwhile;
// keys pressed before the dialog shows reach its page, and an Esc then
// closes it.
TEST_F(DialogsE2E, DialogsWithAValueShareTheWebProcessAndTakeEarlyKeys) {
    fs::path prog = MakeProgramFolder(true, false);
    WriteText(m_root / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TEPhone", "E2E Phone 7");
    Start(prog, "waiting");
    WindowBox main = m_desktop->WaitForWindow("^Velmora$", 60s);
    ASSERT_TRUE(main.Found()) << m_run.Log();
    ASSERT_TRUE(WaitFor([&] { return WebProcesses(m_run.Pid()) == 1; }, 30s)) << WebProcesses(m_run.Pid());
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title waiting ready", 30s).empty()) << m_run.Log();
    auto open = [&](size_t n) { return OpenDialogByClick(main, n); };
    const std::string compat = "^  Velmora - Phone Compatibility Test$";

    // The compatibility test, shown: one web process; the model field holds
    // the phone remembered, and Enter there hands it back.
    ASSERT_TRUE(open(1)) << m_run.Log();
    WindowBox dialog = m_desktop->WaitForWindow(compat, 30s);
    ASSERT_TRUE(dialog.Found()) << m_run.Log();
    EXPECT_EQ(WebProcesses(m_run.Pid()), 1) << "the dialog started a web process of its own";
    std::this_thread::sleep_for(500ms);
    Shot("compatibility-shared");
    m_desktop->Focus(dialog);
    m_desktop->Key("Tab");
    m_desktop->Key("Return");
    EXPECT_FALSE(m_run.WaitForLine("SHELL: title compat E2E Phone 7 ticks 0 #1", 20s).empty()) << m_run.Log();
    EXPECT_TRUE(m_desktop->WaitUntilGone(compat, 10s));

    // The pages take a second to load from now on, so that keys pressed at
    // once come before the window shows.
    for (const char* page : {"pageDialog.html", "helpCompatibility.html"}) {
        std::string slow = ReadText(prog / "res" / page);
        slow.insert(slow.find("</head>"), "<script>for (var t = Date.now(); Date.now() - t < 1000;) {}</script>");
        WriteText(prog / "res" / page, slow);
    }

    // A page dialog, Esc pressed at once: closed before it shows; the
    // value is the argument.
    ASSERT_TRUE(open(2)) << m_run.Log();
    m_desktop->Key("Escape");
    EXPECT_FALSE(m_run.WaitForLine("SHELL: title modal wait ticks 0 #2", 20s).empty()) << m_run.Log();
    EXPECT_TRUE(m_desktop->Windows("^  E2E dialog$").empty());

    // The compatibility test again, its keys pressed at once: they wait for
    // the page and then do what they did above.
    ASSERT_TRUE(open(3)) << m_run.Log();
    m_desktop->Key("Tab");
    m_desktop->Key("Return");
    EXPECT_FALSE(m_run.WaitForLine("SHELL: title compat E2E Phone 7 ticks 0 #3", 20s).empty()) << m_run.Log();
    EXPECT_TRUE(m_desktop->WaitUntilGone(compat, 10s));

    // A page dialog shown: the page's own value comes back by the close box.
    ASSERT_TRUE(open(4)) << m_run.Log();
    dialog = m_desktop->WaitForWindow("^  E2E dialog$", 30s);
    ASSERT_TRUE(dialog.Found()) << m_run.Log();
    EXPECT_EQ(WebProcesses(m_run.Pid()), 1);
    std::this_thread::sleep_for(500ms);
    ClickCloseBox(dialog, 400 + 2);
    EXPECT_FALSE(m_run.WaitForLine("SHELL: title modal kept by cancel ticks 0 #4", 20s).empty()) << m_run.Log();
    EXPECT_TRUE(Has(m_run.Log(), "SHELL: page dialog cancelled before showing")) << m_run.Log();
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(30s), 0) << m_run.Log();
}

// The help window of the real program on a dark desktop: F1 on the part
// screen opens the help about that screen; the search finds the pages that
// speak of fades; Ctrl+W and Esc close the window.
TEST_F(DialogsE2E, HelpOpensAtTheScreenSearchesAndClosesByKey) {
    // Nothing on this desktop opens the help file: the program's own help window shows.
    fs::remove(m_root / "cfg/mimeapps.list");
    fs::remove_all(m_root / "data/applications");
    WriteText(m_root / "cfg/gtk-3.0/settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    const fs::path song = m_root / "songs" / "Short Song.mp3";
    fs::create_directories(song.parent_path());
    ASSERT_TRUE(MakeSong("sine=frequency=440:duration=20", song, {"-c:a", "libmp3lame", "-b:a", "64k"}));
    ASSERT_TRUE(ProgramTest::Start(ProgramFolder(), {song.string()}));
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - Choose the part for your ringtone", 120s).empty())
        << m_run.Log();
    WindowBox main = WaitForMain(10s);
    ASSERT_TRUE(main.Found());
    ASSERT_TRUE(WaitForFocus("ov-start"));
    const std::string part = "SHELL: help loaded file://" + (m_prog / "res/help/part.html").string();

    m_desktop->Key("F1");
    WindowBox help = m_desktop->WaitForWindow("^Velmora Help$", 30s);
    ASSERT_TRUE(help.Found()) << m_run.Log();
    ASSERT_TRUE(WaitFor([&] { return Count(m_run.Log(), part) == 1; }, 30s)) << m_run.Log();
    m_desktop->Screenshot(m_shots / "help-part-dark.png");

    // The search tab: "fade" is on the part page only; Enter shows it again.
    // The field searches a moment after the typing (GTK's search field
    // waits for more keys), and the program tells nothing of it.
    ASSERT_TRUE(m_desktop->FocusAndWait(help));
    m_desktop->Keys({"alt+s", "Tab"});
    m_desktop->Type("fade");
    std::this_thread::sleep_for(500ms);
    m_desktop->Key("Return");
    EXPECT_TRUE(WaitFor([&] { return Count(m_run.Log(), part) == 2; }, 20s)) << m_run.Log();
    m_desktop->Screenshot(m_shots / "help-search-dark.png");

    m_desktop->Keys({"ctrl+w"});
    EXPECT_TRUE(m_desktop->WaitUntilGone("^Velmora Help$", 10s)) << "Ctrl+W did not close the help";

    ASSERT_TRUE(m_desktop->FocusAndWait(main));
    m_desktop->Key("F1");
    help = m_desktop->WaitForWindow("^Velmora Help$", 30s);
    ASSERT_TRUE(help.Found()) << m_run.Log();
    ASSERT_TRUE(WaitFor([&] { return Count(m_run.Log(), part) == 3; }, 30s)) << m_run.Log();
    ASSERT_TRUE(m_desktop->FocusAndWait(help));
    m_desktop->Key("Escape");
    EXPECT_TRUE(m_desktop->WaitUntilGone("^Velmora Help$", 10s)) << "Esc did not close the help";
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(30s), 0) << m_run.Log();
}

// The ffmpeg that works on a file under `folder` (its command line names
// it), or 0.
pid_t FfmpegOn(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        if (ReadText(e.path() / "comm") != "ffmpeg\n") continue;
        std::string cmdline = ReadText(e.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(folder.string()) != std::string::npos) return std::atoi(e.path().filename().c_str());
    }
    return 0;
}

// Process state letter from /proc ('T' stopped, 'Z' a zombie), 0 once gone.
char ProcessState(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The tip of the day opens at the start, also when a song named on the
// command line is being read under it.  Closing the tip by Esc (the page's
// DTE_CloseWindow) ends the tip alone: the song is read on, and the part
// screen comes.  The real program folder, its real pages and tools.
//
// An hour is read in a few seconds, so the test holds ffmpeg (SIGSTOP) from
// when it starts until the tip is closed: the tip then surely closes while
// the song is being read, on a machine of any speed.
TEST_F(DialogsE2E, ClosingTheTipWhileASongIsReadKeepsTheSong) {
    SetSetting("TETips", "yes");
    const fs::path song = m_root / "songs" / "A Whole Concert.mp3";
    fs::create_directories(song.parent_path());
    ASSERT_TRUE(MakeSong("anoisesrc=color=pink:sample_rate=22050:amplitude=0.3:duration=3600", song,
                         {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k", "-metadata", "title=A Whole Concert",
                          "-metadata", "artist=The Harbour Band"}));
    ASSERT_TRUE(ProgramTest::Start(ProgramFolder(), {song.string()}));

    pid_t ffmpeg = 0;
    ASSERT_TRUE(WaitFor([&] { return (ffmpeg = FfmpegOn(m_root / "songs")) != 0; }, 60s))
        << "ffmpeg did not start on the song\n" << m_run.Log();
    kill(ffmpeg, SIGSTOP);
    WindowBox tip = m_desktop->WaitForWindow("^  Velmora - Tip of the day$", 60s);
    ASSERT_TRUE(tip.Found()) << m_run.Log();
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - Preparing your song - Reading the song", 30s).empty())
        << m_run.Log();
    // The tip's page loads after its window shows, with "Close" focused.
    ASSERT_TRUE(WaitForPage([](const PageState& st) { return !st.focus.empty(); }, 30s, "tipOfTheDay.html").Found());
    ASSERT_TRUE(m_desktop->FocusAndWait(tip));
    m_desktop->Key("Escape");
    ASSERT_TRUE(m_desktop->WaitUntilGone("^  Velmora - Tip of the day$", 10s)) << m_run.Log();
    Shot("tip-closed-while-reading");
    const char state = ProcessState(ffmpeg);
    EXPECT_EQ(state, 'T') << "closing the tip ended ffmpeg";
    kill(ffmpeg, SIGCONT);

    EXPECT_FALSE(m_run.WaitForLine("SHELL: title Velmora - Choose the part for your ringtone", 300s).empty())
        << "the song was not prepared after the tip closed\n" << m_run.Log();
    EXPECT_FALSE(Has(m_run.Log(), "damaged")) << m_run.Log();
    EXPECT_TRUE(m_desktop->WaitForWindow("^Velmora$", 5s).Found());
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(30s), 0) << m_run.Log();
}

// Asked to end from outside while a page dialog is open, the program ends.
TEST_F(DialogsE2E, EndingTheProgramWhileADialogIsOpen) {
    fs::path prog = MakeProgramFolder(false, false);
    Start(prog, "window");
    ASSERT_TRUE(m_desktop->WaitForWindow("^  E2E dialog$", 60s).Found()) << m_run.Log();
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(15s), 0) << m_run.Log();
}

}  // namespace
}  // namespace velmora::e2e
