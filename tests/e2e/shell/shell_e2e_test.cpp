// The real program under Xvfb: the window, the bridge seen from page script,
// pages outside the program folder, the close box, and closing while a job
// runs.  Each test runs the program in a private program folder (a copy of
// the program and its bridge extension, with a test page as the start page)
// or in the build's own program folder with the real pages.  Pages report
// through their title, which the program prints with VELMORA_TRACE_SHELL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"

namespace velmora::e2e {
namespace {

const fs::path kProgramDir = VELMORA_PROGRAM_DIR_PATH;
const fs::path kPages = SHELL_TEST_PAGES;
const fs::path kArtifacts = SHELL_TEST_ARTIFACTS;

class ShellE2E : public DesktopSuite {
protected:
    static void SetUpTestSuite() {
        DesktopSuite::SetUpTestSuite();
        s_display = s_x->Display();
        fs::create_directories(kArtifacts);
    }

    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velmora-e2e-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "cfg");
        // No tip of the day over the test pages.
        fs::path store = root_ / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora";
        fs::create_directories(store);
        std::ofstream(store / "TETips") << "no";
        // The desktop's default web browser: a stand-in that writes down the
        // address it was given.
        InstallStandInHandlers(root_, {{"browser", "x-scheme-handler/http"}});
        desktop_ = std::make_unique<Desktop>(s_display);
    }
    void TearDown() override {
        run_.Stop();
        fs::remove_all(root_);
    }

    // A private program folder whose start page is `page`.
    fs::path MakeProgramFolder(const std::string& page) {
        fs::path prog = root_ / "prog";
        CopyProgram(kProgramDir, kPages / page, prog);
        return prog;
    }

    bool Start(const fs::path& prog, const std::vector<std::string>& args) {
        return run_.Start(prog / "velmora", args, ProgramEnv(s_display, root_), root_ / "out.txt");
    }
    std::string Out() const { return run_.Log(); }

    // The program's top-level window: id, position and size.
    WindowBox MainWindow() const { return desktop_->Window("^Velmora$"); }
    // Clicks the close button at the right end of the title bar, inside the
    // border GTK draws around the window.
    void ClickCloseBox(const WindowBox& g) const {
        int border = (g.w - 762) / 2;
        desktop_->Click(g.x + g.w - border - 21, g.y + border + 23);
    }
    // Gives `window` the keyboard (there is no window manager to do it) and
    // types `keys` into it through the X test extension, as a person would.
    void PressKeys(const std::string& window, const std::string& keys) const {
        desktop_->Xdotool({"windowfocus", "--sync", window});
        desktop_->Xdotool({"key", "--clearmodifiers", keys});
    }
    void Screenshot(const std::string& name) const { desktop_->Screenshot(kArtifacts / name); }

    static inline std::string s_display;
    fs::path root_;
    std::unique_ptr<Desktop> desktop_;
    ProgramRun run_;
};

TEST_F(ShellE2E, PagesReachTheProgramThroughWindowExternal) {
    fs::path prog = MakeProgramFolder("bridge_test.html");
    fs::create_directories(root_ / "velmora-outside");
    fs::copy_file(kPages / "bridge_test.html", root_ / "velmora-outside/bridge_test.html");
    const std::string song = (root_ / "my song.mp3").string();

    ASSERT_TRUE(Start(prog, {song}));
    int code = run_.WaitExit(90s);
    std::string out = Out();
    ASSERT_EQ(code, 0) << out;

    std::string checks = PageReport(out, "checks");
    ASSERT_FALSE(checks.empty()) << out;
    EXPECT_TRUE(Has(checks, "\"isDteRead\":true")) << checks;
    EXPECT_TRUE(Has(checks, "\"isDteTruthy\":true")) << checks;
    EXPECT_TRUE(Has(checks, "\"isDteCall\":true,\"isDteCallType\":\"boolean\"")) << checks;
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
    EXPECT_TRUE(Has(checks, "\"names\":43")) << checks;
    EXPECT_TRUE(Has(checks, "\"view\":\"760x470\"")) << checks;

    // The same page from a folder beside the program folder has no bridge.
    std::string outside = PageReport(out, "outside");
    ASSERT_FALSE(outside.empty()) << out;
    EXPECT_TRUE(Has(outside, "\"externalType\":\"undefined\",\"hasDte\":false")) << outside;
    // Back inside, it has it again, and many calls in a row work.
    EXPECT_TRUE(Has(PageReport(out, "bench"), "\"calls\":2000")) << out;

    // The settings round trip reached the store.
    EXPECT_EQ(ReadText(root_ / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TENetwork"),
              "e2e net \xc3\xa9\xe4\xb8\xad");
    EXPECT_TRUE(Has(out, "SHELL: geometry client=762x472 view=760x470+1+1")) << out;

    // DTE_NavigateURL handed the redirect address to the default browser.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(root_ / "browser.txt"); }, 10s));
    EXPECT_EQ(ReadText(root_ / "browser.txt"), "http://127.0.0.1:9/redir.php?ver=300&aff=4&where=faq+help");
}

TEST_F(ShellE2E, MainWindowOnTheRealStartPageClosesByItsCloseBox) {
    ASSERT_TRUE(fs::exists(kProgramDir / "res/selectSong.html"));
    ASSERT_TRUE(Start(kProgramDir, {}));
    bool loaded = WaitFor([&] { return Has(Out(), "SHELL: loaded file://" + (kProgramDir / "res/selectSong.html").string()); }, 60s);
    WindowBox g;
    if (loaded) WaitFor([&] { g = MainWindow(); return g.w > 0; }, 10s);
    std::this_thread::sleep_for(700ms);  // let the page paint
    Screenshot("main-window.png");
    EXPECT_TRUE(loaded) << Out();

    // Client area 762 by 472 with the page 760 by 470 inside; the window is
    // that plus the frame allowance, and centred on the 1280x800 screen.
    auto [extraW, extraH] = FrameExtra(Out());
    EXPECT_EQ(g.w, 760 + extraW) << Out();
    EXPECT_EQ(g.h, 470 + extraH) << Out();
    EXPECT_GT(extraH, extraW);  // the title bar
    EXPECT_NEAR(g.x, (1280 - g.w) / 2, 1);
    EXPECT_NEAR(g.y, (800 - g.h) / 2, 1);
    EXPECT_TRUE(Has(Out(), "SHELL: geometry client=762x472 view=760x470+1+1")) << Out();

    ClickCloseBox(g);
    EXPECT_EQ(run_.WaitExit(20s), 0) << Out();
    EXPECT_TRUE(fs::exists(kArtifacts / "main-window.png"));
}

TEST_F(ShellE2E, ClosingWhileAJobRunsEndsItsChild) {
    fs::path prog = MakeProgramFolder("job_close.html");
    // A stand-in ffmpeg that records its process id and then just waits.
    fs::path pidFile = root_ / "ffmpeg.pid";
    {
        std::ofstream tool(prog / "res/ffmpeg");
        tool << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".tmp'\nmv '" << pidFile.string() << ".tmp' '"
             << pidFile.string() << "'\nexec sleep 120\n";
    }
    fs::permissions(prog / "res/ffmpeg", fs::perms::owner_all);
    fs::path song = prog / "res/tmp/song.mp3";
    std::ofstream(song) << "not really a song";

    ASSERT_TRUE(Start(prog, {song.string()}));
    bool started = WaitFor([&] { return fs::exists(pidFile) && !PageReport(Out(), "job").empty(); }, 60s);
    std::string job = PageReport(Out(), "job");
    EXPECT_TRUE(Has(job, "\"started\":true")) << Out();
    ASSERT_TRUE(started) << Out();
    pid_t tool = std::atoi(ReadText(pidFile).c_str());
    ASSERT_GT(tool, 0);
    std::this_thread::sleep_for(300ms);  // the job records the child's id

    WindowBox g;
    WaitFor([&] { g = MainWindow(); return g.w > 0; }, 10s);
    ClickCloseBox(g);
    EXPECT_EQ(run_.WaitExit(20s), 0) << Out();
    // The child has ended (gone, or a zombie waiting for its new parent).
    bool ended = WaitFor([&] {
        std::string stat = ReadText("/proc/" + std::to_string(tool) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
    }, 5s);
    EXPECT_TRUE(ended);
    if (!ended) kill(tool, SIGKILL);
}

TEST_F(ShellE2E, MessageBoxAlertAndSongChooserWaitForTheirAnswer) {
    fs::path prog = MakeProgramFolder("dialogs.html");
    fs::path song = root_ / "Songs/My Song.MP3";
    fs::create_directories(song.parent_path());
    std::ofstream(song) << "not really a song";

    ASSERT_TRUE(Start(prog, {}));
    // The style 0x24 box: Yes and No with a question, caption "velmora"; Yes is
    // the default, N picks No.
    std::string box;
    EXPECT_TRUE(WaitFor([&] { return !(box = desktop_->FindExact("velmora")).empty(); }, 60s)) << Out();
    std::this_thread::sleep_for(300ms);
    Screenshot("message-box.png");
    PressKeys(box, "alt+n");
    // alert(): caption "  Velmora", one OK.
    std::string alertBox;
    EXPECT_TRUE(WaitFor([&] { return !(alertBox = desktop_->FindExact("  Velmora")).empty(); }, 20s)) << Out();
    std::this_thread::sleep_for(300ms);
    PressKeys(alertBox, "Return");
    // The chooser: type the path (again, if the chooser was not ready for
    // it), then cancel the second one.
    const std::string chooserTitle = "Select audio file to use on mobile phone as ringtone";
    std::string chooser;
    EXPECT_TRUE(WaitFor([&] { return !(chooser = desktop_->FindExact(chooserTitle)).empty(); }, 20s)) << Out();
    std::string second;
    for (int attempt = 0; attempt < 4 && !chooser.empty(); ++attempt) {
        std::this_thread::sleep_for(1s);
        PressKeys(chooser, "ctrl+l");
        std::this_thread::sleep_for(300ms);
        desktop_->Xdotool({"type", "--delay", "20", song.string()});
        std::this_thread::sleep_for(500ms);
        desktop_->Xdotool({"key", "Return"});
        if (WaitFor([&] {
                second = desktop_->FindExact(chooserTitle);
                return !second.empty() && second != chooser;
            }, 10s))
            break;
    }
    if (second.empty()) {
        run_.Kill();
        FAIL() << "the song chooser did not take the typed path\n" << Out();
    }
    std::this_thread::sleep_for(1s);
    PressKeys(second, "Escape");

    EXPECT_EQ(run_.WaitExit(30s), 0) << Out();
    std::string r = PageReport(Out(), "dialogs");
    ASSERT_FALSE(r.empty()) << Out();
    EXPECT_TRUE(Has(r, "\"box\":7")) << r;
    EXPECT_TRUE(Has(r, "\"badStyle\":0")) << r;
    EXPECT_TRUE(Has(r, "\"file\":\"" + song.string() + "\"")) << r;
    EXPECT_TRUE(Has(r, "\"cancelled\":\"\"")) << r;
}

// "Save a copy as...": a download link of our page asks where to save, and
// the copy is the file's exact bytes; a new-window link to a page does
// nothing.
TEST_F(ShellE2E, SaveACopyAsAsksWhereAndCopiesTheFile) {
    fs::path prog = MakeProgramFolder("save_copy.html");
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
    std::ofstream(prog / "res/tmp/ringtone.mp3", std::ios::binary) << bytes;
    std::ofstream(prog / "res/other.html") << "<html><body>other</body></html>";
    fs::path target = root_ / "Saved/my copy.mp3";
    fs::create_directories(target.parent_path());

    ASSERT_TRUE(Start(prog, {}));
    ASSERT_TRUE(WaitFor([&] { return Out().find("SHELL: loaded") != std::string::npos; }, 60s)) << Out();
    WindowBox g;
    ASSERT_TRUE(WaitFor([&] { return !(g = MainWindow()).id.empty(); }, 10s));
    int border = (g.w - 762) / 2;
    int viewX = g.x + border + 1, viewY = g.y + g.h - border - 1 - 470;
    // The page link first: nothing opens.
    desktop_->Click(viewX + 300, viewY + 430);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(desktop_->FindExact("Save a copy as").empty());
    // The copy link: the save dialog, answered with a typed path.
    desktop_->Click(viewX + 300, viewY + 200);
    std::string chooser;
    ASSERT_TRUE(WaitFor([&] { return !(chooser = desktop_->FindExact("Save a copy as")).empty(); }, 20s)) << Out();
    std::this_thread::sleep_for(1s);
    Screenshot("save-a-copy.png");
    PressKeys(chooser, "ctrl+a");
    desktop_->Xdotool({"type", "--delay", "20", target.string()});
    std::this_thread::sleep_for(300ms);
    desktop_->Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return fs::exists(target) && ReadText(target) == bytes; }, 20s));

    run_.Signal(SIGTERM);
    EXPECT_EQ(run_.WaitExit(30s), 0) << Out();
    EXPECT_EQ(ReadText(target), bytes);
}

}  // namespace
}  // namespace velmora::e2e
