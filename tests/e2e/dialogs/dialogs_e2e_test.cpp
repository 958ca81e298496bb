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

const fs::path kProgramDir = DIALOGS_PROGRAM_DIR;
const fs::path kPages = DIALOGS_TEST_PAGES;
const fs::path kArtifacts = DIALOGS_ARTIFACTS;

class DialogsE2E : public DesktopSuite {
protected:
    static void SetUpTestSuite() {
        DesktopSuite::SetUpTestSuite();
        fs::create_directories(kArtifacts);
    }

    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velmora-dialogs-e2e-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        desktop_ = std::make_unique<Desktop>(s_x->Display());
        SetTips("no");
        // The desktop's default handlers: stand-ins that write down what
        // they were asked to open.
        InstallStandInHandlers(root_, {{"browser", "x-scheme-handler/http"},
                                       {"helpviewer", "application/vnd.ms-htmlhelp"}});
    }
    void TearDown() override {
        program_.Kill();
        fs::remove_all(root_);
    }

    void SetTips(const std::string& value) {
        WriteText(root_ / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips", value);
    }

    // A private program folder with the opener as the start page; with
    // `builtInPages` also the program's own help pages, and with `helpFile`
    // the help file beside the program.
    fs::path MakeProgramFolder(bool builtInPages, bool helpFile) {
        fs::path prog = root_ / "prog";
        CopyProgram(kProgramDir, kPages / "opener.html", prog);
        fs::copy_file(kPages / "pageDialog.html", prog / "res/pageDialog.html");
        if (builtInPages) {
            for (const char* page : {"aboutBox.html", "helpContact.html", "helpCompatibility.html", "helpUsage.html",
                                     "tipOfTheDay.html"})
                fs::copy_file(kProgramDir / "res" / page, prog / "res" / page);
            for (const char* dir : {"css", "img", "js"})
                if (fs::exists(kProgramDir / "res" / dir))
                    fs::copy(kProgramDir / "res" / dir, prog / "res" / dir, fs::copy_options::recursive);
        }
        if (helpFile) WriteText(prog / "help.chm", "ITSF stand-in help file");
        return prog;
    }

    void Start(const fs::path& prog, const std::string& scenario) {
        ASSERT_TRUE(program_.Start(prog / "velmora", {scenario}, ProgramEnv(s_x->Display(), root_),
                                   root_ / "out.txt"));
    }

    // The program's windows that are on the screen (menus included).
    // The program's visible windows: main window, dialogs, menus, tooltips.
    std::vector<std::string> ProgramWindows() const { return desktop_->Search({"--class", "velmora"}); }
    // Whether a popup menu has opened since `before` was taken: a window
    // that was not there then, placed by the program itself (no window
    // manager frames it), and tall enough for the menu's entries, which a
    // tooltip is not. A listing can miss a window that is being mapped or
    // unmapped elsewhere, so a window merely missing from `before` (the
    // main window, say) must not count.
    bool MenuOpenedSince(const std::vector<std::string>& before) const {
        for (const std::string& id : ProgramWindows()) {
            if (std::find(before.begin(), before.end(), id) != before.end()) continue;
            WindowBox w = desktop_->Box(id);
            if (w.overrideRedirect && w.h >= 100) return true;
        }
        return false;
    }
    std::string WindowName(const WindowBox& w) const { return desktop_->Title(w.id); }
    std::string Report(const std::string& mode) const { return PageReport(program_.Log(), mode); }
    // Clicks the close button at the right end of a window's title bar,
    // inside the border GTK draws around a window whose client area is
    // `clientWidth` wide.
    void ClickCloseBox(const WindowBox& w, int clientWidth) const {
        int border = (w.w - clientWidth) / 2;
        desktop_->Click(w.x + w.w - border - 21, w.y + border + 23);
    }
    void Shot(const std::string& name) const {
        std::this_thread::sleep_for(2s);  // a new dialog's page loads in a new web process
        desktop_->Screenshot(kArtifacts / (name + ".png"));
    }

    fs::path root_;
    std::unique_ptr<Desktop> desktop_;
    ProgramRun program_;
};

// The opener opens two dialogs one after the other and reports; each
// dialog page acts on its own (see pages/pageDialog.html).
TEST_F(DialogsE2E, DialogValueTravelsBetweenOpenerAndDialogPage) {
    fs::path prog = MakeProgramFolder(false, false);
    Start(prog, "exchange");
    int code = program_.WaitExit(90s);
    ASSERT_EQ(code, 0) << program_.Log();

    std::string r = Report("exchange");
    ASSERT_FALSE(r.empty()) << program_.Log();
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
    WindowBox dialog = desktop_->WaitForWindow("^  E2E dialog$", 60s);
    ASSERT_TRUE(dialog.Found()) << program_.Log();
    WindowBox main = desktop_->WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());
    Shot("page-dialog");

    // Caption: two spaces and the title.  Size: the page's 500 by 300 plus
    // the main window's frame allowance; centred over the main window
    // whatever left and top the page asked for.
    EXPECT_EQ(WindowName(dialog), "  E2E dialog");
    auto [extraW, extraH] = FrameExtra(program_.Log());
    ASSERT_GT(extraW, 0) << program_.Log();
    EXPECT_EQ(dialog.w, 500 + extraW);
    EXPECT_EQ(dialog.h, 300 + extraH);
    EXPECT_NEAR(dialog.x + dialog.w / 2.0, main.x + main.w / 2.0, 1.0);
    EXPECT_NEAR(dialog.y + dialog.h / 2.0, main.y + main.h / 2.0, 1.0);

    // Enter does not close it.
    desktop_->Focus(dialog);
    desktop_->Key("Return");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(desktop_->WaitForWindow("^  E2E dialog$", 5s).Found());

    // No popup menu over the dialog's page.
    auto before = ProgramWindows();
    desktop_->Xdotool({"mousemove", "--sync", std::to_string(dialog.x + dialog.w / 2),
                       std::to_string(dialog.y + dialog.h * 2 / 3), "click", "3"});
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(MenuOpenedSince(before)) << "a menu opened over the page dialog";
    desktop_->Key("Escape");

    // F1 without a help file: one error box, captioned "Error", over the dialog.
    desktop_->Focus(dialog);
    desktop_->Key("F1");
    WindowBox box = desktop_->WaitForWindow("^Error$", 20s);
    ASSERT_TRUE(box.Found()) << program_.Log();
    Shot("help-file-missing");
    // Listings can only miss a window, never add one: the most of a few counts.
    size_t boxes = 0;
    for (int i = 0; i < 5; ++i, std::this_thread::sleep_for(100ms))
        boxes = std::max(boxes, desktop_->Windows("^Error$").size());
    EXPECT_EQ(boxes, 1u);
    desktop_->Focus(box);
    desktop_->Key("Return");
    EXPECT_TRUE(desktop_->WaitUntilGone("^Error$", 10s));
    EXPECT_TRUE(desktop_->WaitForWindow("^  E2E dialog$", 5s).Found());
    EXPECT_TRUE(Report("window").empty()) << "the dialog ended early";

    // The close box cancels: the value the page stored goes to the opener.
    ClickCloseBox(dialog, 500 + 2);
    int code = program_.WaitExit(30s);
    EXPECT_EQ(code, 0) << program_.Log();
    std::string r = Report("window");
    EXPECT_TRUE(Has(r, "\"value\":\"kept by cancel\",\"mainArg\":\"kept by cancel\"")) << program_.Log();
}

// The real built-in pages from the popup menu, the tip of the day at the
// start, Go to Homepage, and F1 with the help file beside the program.
TEST_F(DialogsE2E, MenuCommandsTipOfTheDayAndHelpFile) {
    SetTips("YES");
    fs::path prog = MakeProgramFolder(true, true);
    Start(prog, "menu");

    struct Page {
        const char* caption;
        int width, height;
    };
    auto checkAndClose = [&](const Page& p, const std::string& shot) {
        const std::string regex = "^" + std::string(p.caption) + "$";
        WindowBox w = desktop_->WaitForWindow(regex, 60s);
        ASSERT_TRUE(w.Found()) << p.caption << "\n" << program_.Log();
        auto [extraW, extraH] = FrameExtra(program_.Log());
        EXPECT_EQ(WindowName(w), p.caption);
        EXPECT_EQ(w.w, p.width + extraW) << p.caption;
        EXPECT_EQ(w.h, p.height + extraH) << p.caption;
        if (!shot.empty()) Shot(shot);
        ClickCloseBox(w, p.width + 2);
        EXPECT_TRUE(desktop_->WaitUntilGone(regex, 10s)) << p.caption;
    };

    // TETips "YES": the tip of the day at the first paint.
    checkAndClose({"  Velmora - Tip of the day", 476, 284}, "tip-of-the-day");
    WindowBox main = desktop_->WaitForWindow("^Velmora$", 10s);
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
        {6, {"  About Velmora", 247, 245}},
    };
    const int px = main.x + main.w / 2, py = main.y + main.h - 120;
    for (const auto& item : items) {
        auto before = ProgramWindows();
        desktop_->Xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py), "click", "3"});
        ASSERT_TRUE(WaitFor([&] { return MenuOpenedSince(before); }, 10s))
            << "no popup menu for " << item.page.caption << "\n" << program_.Log();
        if (item.downs == 2) Shot("popup-menu");
        desktop_->Key("Down", item.downs);
        desktop_->Key("Return");
        checkAndClose(item.page, item.downs == 6 ? "about-box" : "");
    }

    // Go to Homepage: the redirect address in the default browser.
    auto before = ProgramWindows();
    desktop_->Xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py), "click", "3"});
    ASSERT_TRUE(WaitFor([&] { return MenuOpenedSince(before); }, 10s)) << "no popup menu\n" << program_.Log();
    desktop_->Key("Down");
    desktop_->Key("Return");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(root_ / "browser.txt"); }, 15s));
    EXPECT_EQ(ReadText(root_ / "browser.txt"), "http://127.0.0.1:9/redir.php?ver=300&aff=4&where=homepage");

    // F1 with the help file beside the program: the desktop's handler gets
    // it, and no error box shows.
    desktop_->Focus(main);
    desktop_->Key("F1");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(root_ / "helpviewer.txt"); }, 15s)) << program_.Log();
    // (GIO hands a local file to the handler as a path or as its address.)
    const std::string opened = ReadText(root_ / "helpviewer.txt"), help = (prog / "help.chm").string();
    EXPECT_TRUE(opened == help || opened == "file://" + help) << opened;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(desktop_->Windows("^Error$").empty());

    ClickCloseBox(main, 762);
    EXPECT_EQ(program_.WaitExit(30s), 0) << program_.Log();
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
    const fs::path file = root_ / "elsewhere" / "page.html";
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
        WindowBox dialog = desktop_->WaitForWindow("^  E2E outside$", 60s);
        ASSERT_TRUE(dialog.Found()) << program_.Log();
        const std::string line = reported(c.from);
        EXPECT_NE(line.find("bridge=false"), std::string::npos) << "the page did not run: " << line;
        Shot("outside-" + c.from);
        ClickCloseBox(dialog, 400 + 2);
        EXPECT_EQ(program_.WaitExit(30s), 0) << program_.Log();
        EXPECT_TRUE(Has(Report("outside"), "\"value\":\"outside arg\"")) << program_.Log();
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

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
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
    WindowBox main = desktop_->WaitForWindow("^Velmora$", 60s);
    ASSERT_TRUE(main.Found()) << program_.Log();
    ASSERT_TRUE(WaitFor([&] { return WebProcesses(program_.Pid()) == 1; }, 30s)) << WebProcesses(program_.Pid());
    ASSERT_FALSE(program_.WaitForLine("SHELL: title about ready", 30s).empty()) << program_.Log();
    const int cx = main.x + main.w / 2, cy = main.y + main.h / 2;
    // Clicks the page until the program starts opening its `n`th dialog (a
    // click can be lost while the desktop is busy).
    auto open = [&](size_t n) {
        for (int i = 0; i < 3; ++i) {
            desktop_->Click(cx, cy);
            if (WaitFor([&] { return Count(program_.Log(), "SHELL: page dialog opening") >= n; }, 5s)) return true;
        }
        return false;
    };

    ASSERT_TRUE(open(1)) << program_.Log();
    WindowBox about = desktop_->WaitForWindow("^  About Velmora$", 30s);
    ASSERT_TRUE(about.Found()) << program_.Log();
    EXPECT_FALSE(program_.WaitForLine("SHELL: title about asked 1", 10s).empty()) << "the call did not return";
    EXPECT_EQ(WebProcesses(program_.Pid()), 1) << "the dialog started a web process of its own";
    std::this_thread::sleep_for(500ms);
    Shot("about-shared");
    desktop_->Focus(about);
    desktop_->Key("Escape");
    EXPECT_TRUE(desktop_->WaitUntilGone("^  About Velmora$", 10s)) << "the page's Esc did not close it";

    // Esc at once: pressed when the program starts opening the dialog, whose
    // page now takes a second to load (the window shows only then).
    std::string slow = ReadText(prog / "res/aboutBox.html");
    slow.insert(slow.find("</head>"), "<script>for (var t = Date.now(); Date.now() - t < 1000;) {}</script>");
    WriteText(prog / "res/aboutBox.html", slow);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(open(2)) << program_.Log();
    desktop_->Key("Escape");
    // A dialog still open would show by now even with its page unloaded.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(desktop_->Windows("^  About Velmora$").empty()) << "Esc pressed at once was lost";
    EXPECT_EQ(Count(program_.Log(), "SHELL: page dialog closed"), 2u) << program_.Log();
    EXPECT_TRUE(Has(program_.Log(), "SHELL: page dialog cancelled before showing")) << program_.Log();

    // The program goes on as before: About opens again.
    ASSERT_TRUE(open(3)) << program_.Log();
    about = desktop_->WaitForWindow("^  About Velmora$", 30s);
    ASSERT_TRUE(about.Found()) << program_.Log();
    ClickCloseBox(about, 247 + 2);
    EXPECT_TRUE(desktop_->WaitUntilGone("^  About Velmora$", 10s));
    program_.Signal(SIGTERM);
    EXPECT_EQ(program_.WaitExit(30s), 0) << program_.Log();
}

// The dialogs whose value the page waits for, DTE_ShowCompatibility and
// DTE_ShowModalDialog: they open in the main page's web process and still
// hand their value back; the waiting page's timers do not run meanwhile;
// keys pressed before the dialog shows reach its page, and an Esc then
// closes it.
TEST_F(DialogsE2E, DialogsWithAValueShareTheWebProcessAndTakeEarlyKeys) {
    fs::path prog = MakeProgramFolder(true, false);
    WriteText(root_ / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TEPhone", "E2E Phone 7");
    Start(prog, "waiting");
    WindowBox main = desktop_->WaitForWindow("^Velmora$", 60s);
    ASSERT_TRUE(main.Found()) << program_.Log();
    ASSERT_TRUE(WaitFor([&] { return WebProcesses(program_.Pid()) == 1; }, 30s)) << WebProcesses(program_.Pid());
    ASSERT_FALSE(program_.WaitForLine("SHELL: title waiting ready", 30s).empty()) << program_.Log();
    const int cx = main.x + main.w / 2, cy = main.y + main.h / 2;
    auto open = [&](size_t n) {
        for (int i = 0; i < 3; ++i) {
            desktop_->Click(cx, cy);
            if (WaitFor([&] { return Count(program_.Log(), "SHELL: page dialog opening") >= n; }, 5s)) return true;
        }
        return false;
    };
    const std::string compat = "^  Velmora - Phone Compatibility Test$";

    // The compatibility test, shown: one web process; the model field holds
    // the phone remembered, and Enter there hands it back.
    ASSERT_TRUE(open(1)) << program_.Log();
    WindowBox dialog = desktop_->WaitForWindow(compat, 30s);
    ASSERT_TRUE(dialog.Found()) << program_.Log();
    EXPECT_EQ(WebProcesses(program_.Pid()), 1) << "the dialog started a web process of its own";
    std::this_thread::sleep_for(500ms);
    Shot("compatibility-shared");
    desktop_->Focus(dialog);
    desktop_->Key("Tab");
    desktop_->Key("Return");
    EXPECT_FALSE(program_.WaitForLine("SHELL: title compat E2E Phone 7 ticks 0 #1", 20s).empty()) << program_.Log();
    EXPECT_TRUE(desktop_->WaitUntilGone(compat, 10s));

    // The pages take a second to load from now on, so that keys pressed at
    // once come before the window shows.
    for (const char* page : {"pageDialog.html", "helpCompatibility.html"}) {
        std::string slow = ReadText(prog / "res" / page);
        slow.insert(slow.find("</head>"), "<script>for (var t = Date.now(); Date.now() - t < 1000;) {}</script>");
        WriteText(prog / "res" / page, slow);
    }

    // A page dialog, Esc pressed at once: closed before it shows; the
    // value is the argument.
    ASSERT_TRUE(open(2)) << program_.Log();
    desktop_->Key("Escape");
    EXPECT_FALSE(program_.WaitForLine("SHELL: title modal wait ticks 0 #2", 20s).empty()) << program_.Log();
    EXPECT_TRUE(desktop_->Windows("^  E2E dialog$").empty());

    // The compatibility test again, its keys pressed at once: they wait for
    // the page and then do what they did above.
    ASSERT_TRUE(open(3)) << program_.Log();
    desktop_->Key("Tab");
    desktop_->Key("Return");
    EXPECT_FALSE(program_.WaitForLine("SHELL: title compat E2E Phone 7 ticks 0 #3", 20s).empty()) << program_.Log();
    EXPECT_TRUE(desktop_->WaitUntilGone(compat, 10s));

    // A page dialog shown: the page's own value comes back by the close box.
    ASSERT_TRUE(open(4)) << program_.Log();
    dialog = desktop_->WaitForWindow("^  E2E dialog$", 30s);
    ASSERT_TRUE(dialog.Found()) << program_.Log();
    EXPECT_EQ(WebProcesses(program_.Pid()), 1);
    std::this_thread::sleep_for(500ms);
    ClickCloseBox(dialog, 400 + 2);
    EXPECT_FALSE(program_.WaitForLine("SHELL: title modal kept by cancel ticks 0 #4", 20s).empty()) << program_.Log();
    EXPECT_TRUE(Has(program_.Log(), "SHELL: page dialog cancelled before showing")) << program_.Log();
    program_.Signal(SIGTERM);
    EXPECT_EQ(program_.WaitExit(30s), 0) << program_.Log();
}

// The help window of the real program on a dark desktop: F1 on the part
// screen opens the help about that screen; the search finds the pages that
// speak of fades; Ctrl+W and Esc close the window.
TEST_F(DialogsE2E, HelpOpensAtTheScreenSearchesAndClosesByKey) {
    // Nothing on this desktop opens the help file: the program's own help window shows.
    fs::remove(root_ / "cfg/mimeapps.list");
    fs::remove_all(root_ / "data/applications");
    WriteText(root_ / "cfg/gtk-3.0/settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    const fs::path song = root_ / "songs" / "Short Song.mp3";
    fs::create_directories(song.parent_path());
    ASSERT_TRUE(MakeSong("sine=frequency=440:duration=20", song, {"-c:a", "libmp3lame", "-b:a", "64k"}));
    std::vector<std::string> env = ProgramEnv(s_x->Display(), root_);
    env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    ASSERT_TRUE(program_.Start(kProgramDir / "velmora", {song.string()}, env, root_ / "out.txt"));
    ASSERT_FALSE(program_.WaitForLine("SHELL: title Velmora - Choose the part for your ringtone", 120s).empty())
        << program_.Log();
    WindowBox main = desktop_->WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());
    const std::string part = "SHELL: help loaded file://" + (kProgramDir / "res/help/part.html").string();

    desktop_->Focus(main);
    desktop_->Key("F1");
    WindowBox help = desktop_->WaitForWindow("^Velmora Help$", 30s);
    ASSERT_TRUE(help.Found()) << program_.Log();
    ASSERT_TRUE(WaitFor([&] { return Count(program_.Log(), part) == 1; }, 30s)) << program_.Log();
    std::this_thread::sleep_for(800ms);
    desktop_->Screenshot(kArtifacts / "help-part-dark.png");

    // The search tab: "fade" is on the part page only; Enter shows it again.
    desktop_->Focus(help);
    desktop_->Keys({"alt+s", "Tab"});
    desktop_->Type("fade");
    std::this_thread::sleep_for(500ms);
    desktop_->Key("Return");
    EXPECT_TRUE(WaitFor([&] { return Count(program_.Log(), part) == 2; }, 20s)) << program_.Log();
    std::this_thread::sleep_for(800ms);
    desktop_->Screenshot(kArtifacts / "help-search-dark.png");

    desktop_->Keys({"ctrl+w"});
    EXPECT_TRUE(desktop_->WaitUntilGone("^Velmora Help$", 10s)) << "Ctrl+W did not close the help";

    desktop_->Focus(main);
    desktop_->Key("F1");
    help = desktop_->WaitForWindow("^Velmora Help$", 30s);
    ASSERT_TRUE(help.Found()) << program_.Log();
    std::this_thread::sleep_for(800ms);
    desktop_->Focus(help);
    desktop_->Key("Escape");
    EXPECT_TRUE(desktop_->WaitUntilGone("^Velmora Help$", 10s)) << "Esc did not close the help";
    program_.Signal(SIGTERM);
    EXPECT_EQ(program_.WaitExit(30s), 0) << program_.Log();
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
    SetTips("yes");
    const fs::path song = root_ / "songs" / "A Whole Concert.mp3";
    fs::create_directories(song.parent_path());
    ASSERT_TRUE(MakeSong("anoisesrc=color=pink:sample_rate=22050:amplitude=0.3:duration=3600", song,
                         {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k", "-metadata", "title=A Whole Concert",
                          "-metadata", "artist=The Harbour Band"}));
    std::vector<std::string> env = ProgramEnv(s_x->Display(), root_);
    env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    ASSERT_TRUE(program_.Start(kProgramDir / "velmora", {song.string()}, env, root_ / "out.txt"));

    pid_t ffmpeg = 0;
    ASSERT_TRUE(WaitFor([&] { return (ffmpeg = FfmpegOn(root_ / "songs")) != 0; }, 60s))
        << "ffmpeg did not start on the song\n" << program_.Log();
    kill(ffmpeg, SIGSTOP);
    WindowBox tip = desktop_->WaitForWindow("^  Velmora - Tip of the day$", 60s);
    ASSERT_TRUE(tip.Found()) << program_.Log();
    ASSERT_FALSE(program_.WaitForLine("SHELL: title Velmora - Preparing your song - Reading the song", 30s).empty())
        << program_.Log();
    std::this_thread::sleep_for(1500ms);  // the tip's page loads after its window shows
    desktop_->Focus(tip);
    desktop_->Key("Escape");
    ASSERT_TRUE(desktop_->WaitUntilGone("^  Velmora - Tip of the day$", 10s)) << program_.Log();
    std::this_thread::sleep_for(500ms);
    Shot("tip-closed-while-reading");
    const char state = ProcessState(ffmpeg);
    EXPECT_EQ(state, 'T') << "closing the tip ended ffmpeg";
    kill(ffmpeg, SIGCONT);

    EXPECT_FALSE(program_.WaitForLine("SHELL: title Velmora - Choose the part for your ringtone", 300s).empty())
        << "the song was not prepared after the tip closed\n" << program_.Log();
    EXPECT_FALSE(Has(program_.Log(), "damaged")) << program_.Log();
    EXPECT_TRUE(desktop_->WaitForWindow("^Velmora$", 5s).Found());
    program_.Signal(SIGTERM);
    EXPECT_EQ(program_.WaitExit(30s), 0) << program_.Log();
}

// Asked to end from outside while a page dialog is open, the program ends.
TEST_F(DialogsE2E, EndingTheProgramWhileADialogIsOpen) {
    fs::path prog = MakeProgramFolder(false, false);
    Start(prog, "window");
    ASSERT_TRUE(desktop_->WaitForWindow("^  E2E dialog$", 60s).Found()) << program_.Log();
    program_.Signal(SIGTERM);
    EXPECT_EQ(program_.WaitExit(15s), 0) << program_.Log();
}

}  // namespace
}  // namespace velmora::e2e
