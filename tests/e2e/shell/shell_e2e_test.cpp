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

#include "bridge/page_origin.h"
#include "tests/e2e/desktop.h"

namespace velmora::e2e {
namespace {

const fs::path kProgramDir = VELMORA_PROGRAM_DIR_PATH;
const fs::path kPages = SHELL_TEST_PAGES;
const fs::path kArtifacts = SHELL_TEST_ARTIFACTS;
const fs::path kDragSource = DRAG_SOURCE_PATH;

// Runs a command to its end and returns what it printed.
std::string Capture(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    std::string out;
    Run(argv, env, &out);
    return out;
}

// The JSON a page put in its title, for the given mode ("" when absent).
std::string Report(const std::string& out, const std::string& mode) { return PageReport(out, mode); }

// The last JSON the page put in its title for `mode` ("" when none yet).
std::string LastReport(const std::string& out, const std::string& mode) {
    std::istringstream in(out);
    std::string line, last;
    const std::string prefix = "SHELL: title VELMORA-E2E ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0 && line.find("\"mode\":\"" + mode + "\"") != std::string::npos)
            last = line.substr(prefix.size());
    return last;
}

class ShellE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_x = new XServer;
        ASSERT_TRUE(s_x->Start()) << "Xvfb did not start";
        s_display = s_x->Display();
        fs::create_directories(kArtifacts);
    }
    static void TearDownTestSuite() {
        delete s_x;
        s_x = nullptr;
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
        fs::create_directories(root_ / "data/applications");
        {
            std::ofstream browser(root_ / "browser.sh");
            // Written aside and renamed, so the file is whole once it exists.
            const std::string out = (root_ / "browser.txt").string();
            browser << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out << ".part' && mv '" << out << ".part' '" << out
                    << "'\n";
        }
        fs::permissions(root_ / "browser.sh", fs::perms::owner_all);
        std::ofstream(root_ / "data/applications/e2e-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=E2E Browser\nExec=" << (root_ / "browser.sh").string()
            << " %u\nMimeType=x-scheme-handler/http;\n";
        std::ofstream(root_ / "cfg/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    // A private program folder whose start page is `page`.
    fs::path MakeProgramFolder(const std::string& page) {
        fs::path prog = root_ / "prog";
        fs::create_directories(prog / "res/tmp");
        fs::create_directories(prog / "extension");
        fs::copy_file(kProgramDir / "velmora", prog / "velmora");
        fs::copy_file(kProgramDir / "extension/libvelmora-bridge.so", prog / "extension/libvelmora-bridge.so");
        fs::copy_file(kProgramDir / "res/velmora.png", prog / "res/velmora.png");
        fs::copy_file(kPages / page, prog / "res/selectSong.html");
        return prog;
    }

    std::vector<std::string> Env() const {
        return {"DISPLAY=" + s_display, "XDG_CONFIG_HOME=" + (root_ / "cfg").string(),
                "XDG_DATA_HOME=" + (root_ / "data").string(), "VELMORA_SERVER=127.0.0.1:9",
                "VELMORA_TRACE_SHELL=1", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
    }

    pid_t Start(const fs::path& prog, const std::vector<std::string>& args,
                const std::vector<std::string>& moreEnv = {}) {
        std::vector<std::string> argv{(prog / "velmora").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = Env();
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        return Spawn(argv, env, (root_ / "out.txt").string());
    }
    bool WaitOut(const std::string& text, std::chrono::milliseconds limit) const {
        return WaitFor([&] { return Has(Out(), text); }, limit);
    }
    // Ends the program by SIGTERM; its exit code, or -1 (then it is killed)
    // when it did not end within `limit`.
    static int Terminate(pid_t pid, std::chrono::milliseconds limit) {
        kill(pid, SIGTERM);
        int code = WaitExit(pid, limit);
        if (code < 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        return code;
    }
    // Starts the program in a private program folder with `page` as its
    // start page, waits for its main window and gives it the keyboard; the
    // window, or none.
    WindowBox StartOnPage(const std::string& page, pid_t* pid) {
        fs::path prog = MakeProgramFolder(page);
        *pid = Start(prog, {});
        if (*pid <= 0 || !WaitOut("SHELL: loaded", 60s)) return {};
        Desktop d(s_display);
        WindowBox main = d.WaitForWindow("^Velmora$", 10s);
        if (!main.Found()) return main;
        d.Focus(main);
        std::this_thread::sleep_for(500ms);  // the page paints and takes input
        return main;
    }
    // Where the page area of the main window `g` begins on the screen.
    static std::pair<int, int> PageOrigin(const WindowBox& g) {
        int border = (g.w - 762) / 2;
        return {g.x + border + 1, g.y + g.h - border - 1 - 470};
    }

    // Drags what the drag source offers (`sourceArgs`: "uris" and addresses,
    // or "text" and a text) from its window to (x, y) and lets go there, as
    // a person does with the mouse.  True when the drag has ended.
    bool DropOn(const std::vector<std::string>& sourceArgs, int x, int y) const {
        Desktop d(s_display);
        ProgramRun source;
        if (!source.Start(kDragSource, sourceArgs, Env(), root_ / "drag.txt")) return false;
        if (source.WaitForLine("DRAG: ready", 20s).empty()) return false;
        std::this_thread::sleep_for(300ms);
        d.Xdotool({"mousemove", "--sync", "40", "40", "mousedown", "1"});
        for (int i = 1; i <= 6; ++i) {  // past the drag threshold
            d.Xdotool({"mousemove", "--sync", std::to_string(40 + 6 * i), std::to_string(40 + 4 * i)});
            std::this_thread::sleep_for(40ms);
        }
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            d.Xdotool({"mousemove", "--sync", std::to_string(76 + (x - 76) * i / steps),
                       std::to_string(64 + (y - 64) * i / steps)});
            std::this_thread::sleep_for(40ms);
        }
        std::this_thread::sleep_for(400ms);
        d.Xdotool({"mousemove", "--sync", std::to_string(x + 2), std::to_string(y + 1)});
        std::this_thread::sleep_for(400ms);
        d.Xdotool({"mouseup", "1"});
        bool ended = !source.WaitForLine("DRAG: end", 10s).empty();
        source.WaitExit(5s);
        return ended;
    }
    std::string Out() const { return ReadText(root_ / "out.txt"); }

    // The program's top-level window: id, position and size.
    WindowBox MainWindow() const { return Desktop(s_display).Window("^Velmora$"); }
    // Clicks the close button at the right end of the title bar, inside the
    // border GTK draws around the window.
    void ClickCloseBox(const WindowBox& g) const {
        std::vector<std::string> env{"DISPLAY=" + s_display};
        int border = (g.w - 762) / 2;
        Capture({"xdotool", "mousemove", std::to_string(g.x + g.w - border - 21), std::to_string(g.y + border + 23),
                 "click", "1"}, env);
    }
    // The frame allowance the program measured, from its geometry line.
    std::pair<int, int> FrameExtra() const {
        std::string out = Out();
        auto p = out.find("frameExtra=");
        if (p == std::string::npos) return {-1, -1};
        int w = -1, h = -1;
        std::sscanf(out.c_str() + p, "frameExtra=%dx%d", &w, &h);
        return {w, h};
    }

    static inline XServer* s_x = nullptr;
    static inline std::string s_display;
    fs::path root_;
};

TEST_F(ShellE2E, PagesReachTheProgramThroughWindowExternal) {
    fs::path prog = MakeProgramFolder("bridge_test.html");
    fs::create_directories(root_ / "velmora-outside");
    fs::copy_file(kPages / "bridge_test.html", root_ / "velmora-outside/bridge_test.html");
    const std::string song = (root_ / "my song.mp3").string();

    pid_t pid = Start(prog, {song});
    ASSERT_GT(pid, 0);
    int code = WaitExit(pid, 90s);
    if (code < 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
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
    EXPECT_TRUE(Has(checks, "\"names\":50")) << checks;
    EXPECT_TRUE(Has(checks, "\"view\":\"760x470\"")) << checks;

    EXPECT_TRUE(Has(checks, "\"surrogates\":true")) << checks;
    // A page from a folder beside the program folder is never shown: the
    // view stays on the program's page.
    EXPECT_TRUE(Report(out, "outside").empty()) << out;
    EXPECT_TRUE(Has(Report(out, "refused"), "\"stayed\":true")) << out;
    // Many calls in a row work.
    EXPECT_TRUE(Has(Report(out, "bench"), "\"calls\":2000")) << out;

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
    pid_t pid = Start(kProgramDir, {});
    ASSERT_GT(pid, 0);
    bool loaded = WaitFor([&] { return Has(Out(), "SHELL: loaded file://" + (kProgramDir / "res/selectSong.html").string()); }, 60s);
    WindowBox g;
    if (loaded) WaitFor([&] { g = MainWindow(); return g.w > 0; }, 10s);
    std::this_thread::sleep_for(700ms);  // let the page paint
    Capture({"import", "-window", "root", (kArtifacts / "main-window.png").string()}, {"DISPLAY=" + s_display});
    EXPECT_TRUE(loaded) << Out();

    // Client area 762 by 472 with the page 760 by 470 inside; the window is
    // that plus the frame allowance, and centred on the 1280x800 screen.
    auto [extraW, extraH] = FrameExtra();
    EXPECT_EQ(g.w, 760 + extraW) << Out();
    EXPECT_EQ(g.h, 470 + extraH) << Out();
    EXPECT_GT(extraH, extraW);  // the title bar
    EXPECT_NEAR(g.x, (1280 - g.w) / 2, 1);
    EXPECT_NEAR(g.y, (800 - g.h) / 2, 1);
    EXPECT_TRUE(Has(Out(), "SHELL: geometry client=762x472 view=760x470+1+1")) << Out();

    ClickCloseBox(g);
    int code = WaitExit(pid, 20s);
    if (code < 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, 0) << Out();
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

    pid_t pid = Start(prog, {song.string()});
    ASSERT_GT(pid, 0);
    bool started = WaitFor([&] { return fs::exists(pidFile) && !Report(Out(), "job").empty(); }, 60s);
    std::string job = Report(Out(), "job");
    EXPECT_TRUE(Has(job, "\"started\":true")) << Out();
    ASSERT_TRUE(started) << Out();
    pid_t tool = std::atoi(ReadText(pidFile).c_str());
    ASSERT_GT(tool, 0);
    std::this_thread::sleep_for(300ms);  // the job records the child's id

    WindowBox g;
    WaitFor([&] { g = MainWindow(); return g.w > 0; }, 10s);
    ClickCloseBox(g);
    int code = WaitExit(pid, 20s);
    if (code < 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, 0) << Out();
    // The child has ended (gone, or a zombie waiting for its new parent).
    bool ended = WaitFor([&] {
        std::string stat = ReadText("/proc/" + std::to_string(tool) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
    }, 5s);
    EXPECT_TRUE(ended);
    if (!ended) kill(tool, SIGKILL);
}

// Gives `window` the keyboard (there is no window manager to do it) and
// types `keys` into it through the X test extension, as a person would.
void PressKeys(const std::string& display, const std::string& window, const std::string& keys) {
    const std::vector<std::string> x{"DISPLAY=" + display};
    Capture({"xdotool", "windowfocus", "--sync", window}, x);
    Capture({"xdotool", "key", "--clearmodifiers", keys}, x);
}

// The newest visible window whose title is exactly `title` (xdotool's own
// search ignores case), or "".
std::string FindWindow(const std::string& display, const std::string& title) {
    const std::vector<std::string> x{"DISPLAY=" + display};
    std::istringstream ids(Capture({"xdotool", "search", "--onlyvisible", "--name", "."}, x));
    std::string id, found;
    while (ids >> id) {
        std::string name = Capture({"xdotool", "getwindowname", id}, x);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (name == title) found = id;
    }
    return found;
}

TEST_F(ShellE2E, MessageBoxAlertAndSongChooserWaitForTheirAnswer) {
    fs::path prog = MakeProgramFolder("dialogs.html");
    fs::path song = root_ / "Songs/My Song.MP3";
    fs::create_directories(song.parent_path());
    std::ofstream(song) << "not really a song";
    const std::vector<std::string> x{"DISPLAY=" + s_display};

    pid_t pid = Start(prog, {});
    ASSERT_GT(pid, 0);
    // The style 0x24 box: Yes and No with a question, caption "velmora"; Yes is
    // the default, N picks No.
    std::string box;
    EXPECT_TRUE(WaitFor([&] { return !(box = FindWindow(s_display, "velmora")).empty(); }, 60s)) << Out();
    std::this_thread::sleep_for(300ms);
    Capture({"import", "-window", "root", (kArtifacts / "message-box.png").string()}, x);
    PressKeys(s_display, box, "alt+n");
    // alert(): caption "  Velmora", one OK.
    std::string alertBox;
    EXPECT_TRUE(WaitFor([&] { return !(alertBox = FindWindow(s_display, "  Velmora")).empty(); }, 20s)) << Out();
    std::this_thread::sleep_for(300ms);
    PressKeys(s_display, alertBox, "Return");
    // The chooser: type the path (again, if the chooser was not ready for
    // it), then cancel the second one.
    const std::string chooserTitle = "Select audio file to use on mobile phone as ringtone";
    std::string chooser;
    EXPECT_TRUE(WaitFor([&] { return !(chooser = FindWindow(s_display, chooserTitle)).empty(); }, 20s)) << Out();
    std::string second;
    for (int attempt = 0; attempt < 4 && !chooser.empty(); ++attempt) {
        std::this_thread::sleep_for(1s);
        PressKeys(s_display, chooser, "ctrl+l");
        std::this_thread::sleep_for(300ms);
        Capture({"xdotool", "type", "--delay", "20", song.string()}, x);
        std::this_thread::sleep_for(500ms);
        Capture({"xdotool", "key", "Return"}, x);
        if (WaitFor([&] {
                second = FindWindow(s_display, chooserTitle);
                return !second.empty() && second != chooser;
            }, 10s))
            break;
    }
    if (second.empty()) {
        kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        FAIL() << "the song chooser did not take the typed path\n" << Out();
    }
    std::this_thread::sleep_for(1s);
    PressKeys(s_display, second, "Escape");

    // The third: a typed path that names nothing gets a message and the
    // chooser stays; then the song's bare name, found in the folder the
    // chooser opened in (the last one used).
    std::string third;
    ASSERT_TRUE(WaitFor([&] {
        third = FindWindow(s_display, chooserTitle);
        return !third.empty() && third != second;
    }, 20s)) << Out();
    std::this_thread::sleep_for(1s);
    PressKeys(s_display, third, "ctrl+l");
    Capture({"xdotool", "type", "--delay", "20", (root_ / "Songs/No Such Song.mp3").string()}, x);
    std::this_thread::sleep_for(500ms);
    Capture({"xdotool", "key", "Return"}, x);
    std::string missing;
    EXPECT_TRUE(WaitFor([&] {
        missing = FindWindow(s_display, chooserTitle);
        return !missing.empty() && missing != third;
    }, 10s)) << "no message for a file that does not exist";
    std::this_thread::sleep_for(500ms);
    Capture({"import", "-window", "root", (kArtifacts / "chooser-missing-file.png").string()}, x);
    if (!missing.empty() && missing != third) PressKeys(s_display, missing, "Return");
    std::this_thread::sleep_for(700ms);
    PressKeys(s_display, third, "ctrl+a");
    Capture({"xdotool", "type", "--delay", "20", "My Song.MP3"}, x);
    std::this_thread::sleep_for(500ms);
    Capture({"xdotool", "key", "Return"}, x);

    int code = WaitExit(pid, 30s);
    if (code < 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, 0) << Out();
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
    fs::path prog = MakeProgramFolder("save_copy.html");
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
    std::ofstream(prog / "res/tmp/ringtone.mp3", std::ios::binary) << bytes;
    std::ofstream(prog / "res/other.html") << "<html><body>other</body></html>";
    fs::path target = root_ / "Saved/my copy.mp3";
    fs::create_directories(target.parent_path());
    const std::vector<std::string> x{"DISPLAY=" + s_display};

    pid_t pid = Start(prog, {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return Out().find("SHELL: loaded") != std::string::npos; }, 60s)) << Out();
    WindowBox g;
    ASSERT_TRUE(WaitFor([&] { return !(g = MainWindow()).id.empty(); }, 10s));
    int border = (g.w - 762) / 2;
    int viewX = g.x + border + 1, viewY = g.y + g.h - border - 1 - 470;
    // The page link first: nothing opens.
    Capture({"xdotool", "mousemove", std::to_string(viewX + 300), std::to_string(viewY + 430), "click", "1"}, x);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(FindWindow(s_display, "Save a copy as").empty());
    // The copy link: the save dialog, answered with a typed path.
    Capture({"xdotool", "mousemove", std::to_string(viewX + 300), std::to_string(viewY + 200), "click", "1"}, x);
    std::string chooser;
    ASSERT_TRUE(WaitFor([&] { return !(chooser = FindWindow(s_display, "Save a copy as")).empty(); }, 20s)) << Out();
    std::this_thread::sleep_for(1s);
    Capture({"import", "-window", "root", (kArtifacts / "save-a-copy.png").string()}, x);
    PressKeys(s_display, chooser, "ctrl+a");
    Capture({"xdotool", "type", "--delay", "20", target.string()}, x);
    std::this_thread::sleep_for(300ms);
    Capture({"xdotool", "key", "Return"}, x);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(target) && ReadText(target) == bytes; }, 20s));

    kill(pid, SIGTERM);
    int code = WaitExit(pid, 30s);
    if (code < 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, 0) << Out();
    EXPECT_EQ(ReadText(target), bytes);
}


// F1 on a desktop where nothing opens help.chm: the help opens in the
// program's own window, with its contents and index, and closes with the
// program.
TEST_F(ShellE2E, F1WithNoHelpFileHandlerShowsTheHelp) {
    ASSERT_TRUE(fs::exists(kProgramDir / "res/help/toc.hhc"));
    // A desktop with no programs: the system's file types and icons, but no
    // desktop files, so nothing opens help.chm.
    const fs::path data = root_ / "desktop-data";
    fs::create_directories(data);
    for (const char* shared : {"mime", "icons"})
        if (fs::exists(fs::path("/usr/share") / shared)) fs::create_directory_symlink(fs::path("/usr/share") / shared, data / shared);
    Desktop d(s_display);
    pid_t pid = Start(kProgramDir, {}, {"XDG_DATA_DIRS=" + data.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitOut("SHELL: loaded file://" + (kProgramDir / "res/selectSong.html").string(), 60s)) << Out();
    WindowBox main = d.WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());
    d.Focus(main);
    std::this_thread::sleep_for(500ms);
    d.Key("F1");

    WindowBox help = d.WaitForWindow("^Velmora Help$", 20s);
    ASSERT_TRUE(help.Found()) << Out();
    const std::string helpFolder = "SHELL: help loaded file://" + (kProgramDir / "res/help/").string();
    // It opens at the page about the screen the start page shows.
    EXPECT_TRUE(WaitOut(helpFolder + "song.html", 30s)) << Out();
    EXPECT_TRUE(d.Windows("^Error$").empty()) << "the help-file error box opened";
    std::this_thread::sleep_for(800ms);
    d.Screenshot(kArtifacts / "help-contents.png");

    // The contents: the next entry shows its page.
    d.Focus(help);
    d.Keys({"alt+c", "Tab", "Down"});
    EXPECT_TRUE(WaitOut(helpFolder + "song.html", 20s)) << Out();
    // The index: a keyword typed into its search field, and its page.
    d.Keys({"alt+i", "Tab"});
    d.Type("keyboard");
    std::this_thread::sleep_for(500ms);
    d.Keys({"Tab", "Return"});
    EXPECT_TRUE(WaitOut(helpFolder + "keyboard.html", 20s)) << Out();
    std::this_thread::sleep_for(800ms);
    d.Screenshot(kArtifacts / "help-index.png");
    // F1 again shows the same window rather than a second one.
    d.Focus(main);
    d.Key("F1");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(d.Windows("^Velmora Help$").size(), 1u);

    EXPECT_EQ(Terminate(pid, 15s), 0) << Out();
    EXPECT_TRUE(fs::exists(kArtifacts / "help-index.png"));
}

// A song dropped on the window goes onto the road, as a song named on the
// command line does; an address, an HTML file or text dropped there changes
// nothing.
TEST_F(ShellE2E, DroppedSongStartsTheRoadOtherDropsChangeNothing) {
    const fs::path song = root_ / "Dropped Song.mp3";
    ASSERT_TRUE(MakeSong("sine=frequency=440:duration=8", song, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const fs::path html = root_ / "dropped.html";
    fs::copy_file(kPages / "dropped.html", html);
    Desktop d(s_display);
    pid_t pid = Start(kProgramDir, {});
    ASSERT_GT(pid, 0);
    const std::string startPage = "SHELL: loaded file://" + (kProgramDir / "res/selectSong.html").string();
    ASSERT_TRUE(WaitOut(startPage, 60s)) << Out();
    WindowBox main = d.WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());
    const int cx = main.x + main.w / 2, cy = main.y + main.h / 2;
    std::this_thread::sleep_for(1s);
    d.Screenshot(kArtifacts / "drop-0-start.png");

    const size_t before = Out().size();
    EXPECT_TRUE(DropOn({"uris", "https://example.com/page"}, cx, cy)) << "the drag did not end";
    EXPECT_TRUE(DropOn({"uris", PathToFileUri(html.string())}, cx, cy));
    EXPECT_TRUE(DropOn({"text", "https://example.com/text"}, cx, cy));
    std::this_thread::sleep_for(1500ms);
    d.Screenshot(kArtifacts / "drop-1-address-html-text.png");
    std::string after = Out().substr(before);
    EXPECT_FALSE(Has(after, "SHELL: loaded")) << after;
    EXPECT_FALSE(Has(after, "DROPPED PAGE")) << after;
    EXPECT_FALSE(fs::exists(root_ / "browser.txt")) << "a dropped address went to the browser";

    EXPECT_TRUE(DropOn({"uris", PathToFileUri(song.string())}, cx, cy));
    EXPECT_TRUE(WaitFor([&] { return Has(Out().substr(before), startPage); }, 30s)) << Out();
    EXPECT_TRUE(WaitOut("SHELL: title Velmora - Choose the part for your ringtone", 60s)) << Out();
    std::this_thread::sleep_for(800ms);
    d.Screenshot(kArtifacts / "drop-2-song.png");
    EXPECT_EQ(Terminate(pid, 15s), 0) << Out();
}

// Select all, cut, copy, paste, undo and redo, Shift+Delete, Shift+Insert
// and Ctrl+Backspace work in a text field; outside it, select all does not
// select the page.
TEST_F(ShellE2E, EditingKeysWorkInAField) {
    Desktop d(s_display);
    pid_t pid = -1;
    WindowBox main = StartOnPage("edit_keys.html", &pid);
    ASSERT_TRUE(main.Found()) << Out();
    auto [px, py] = PageOrigin(main);
    d.Click(px + 240, py + 75);  // into the field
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
        d.Keys(step.keys);
        const std::string want = "\"value\":\"" + std::string(step.value) + "\"";
        EXPECT_TRUE(WaitFor([&] { return Has(LastReport(Out(), "edit"), want); }, 10s))
            << step.keys.back() << ": " << LastReport(Out(), "edit");
    }
    d.Screenshot(kArtifacts / "editing-keys.png");

    // Outside the field: Ctrl+A selects nothing.
    d.Click(px + 200, py + 400);
    ASSERT_TRUE(WaitFor([&] { return Has(LastReport(Out(), "edit"), "\"focused\":false"); }, 10s)) << Out();
    d.Keys({"ctrl+a"});
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(Has(LastReport(Out(), "edit"), "\"pageSelection\":0")) << LastReport(Out(), "edit");
    EXPECT_EQ(Terminate(pid, 15s), 0) << Out();
}

// Closing the program (SIGTERM) while the "Save a copy as" chooser is open
// closes the chooser too; nobody has to answer it.
TEST_F(ShellE2E, SigtermClosesTheSaveChooser) {
    fs::create_directories(root_ / "prog/res/tmp");
    std::ofstream(root_ / "prog/res/tmp/ringtone.mp3", std::ios::binary) << "not really a ringtone";
    Desktop d(s_display);
    pid_t pid = -1;
    WindowBox main = StartOnPage("save_copy.html", &pid);
    ASSERT_TRUE(main.Found()) << Out();
    auto [px, py] = PageOrigin(main);
    d.Click(px + 300, py + 200);  // the copy link
    ASSERT_FALSE(d.WaitForWindow("^Save a copy as$", 20s).id.empty()) << Out();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Terminate(pid, 10s), 0) << Out();
}

// Links on a page: web addresses open in the person's browser, whether or
// not they ask for a new window; the view itself never leaves the
// program's pages.
TEST_F(ShellE2E, WebLinksOpenInTheBrowserAndTheViewStays) {
    Desktop d(s_display);
    pid_t pid = -1;
    WindowBox main = StartOnPage("links.html", &pid);
    ASSERT_TRUE(main.Found()) << Out();
    auto [px, py] = PageOrigin(main);
    d.Screenshot(kArtifacts / "links.png");
    const size_t before = Out().size();
    const fs::path opened = root_ / "browser.txt";
    for (const auto& [y, address] : {std::pair{75, "http://velmora.invalid/plain"}, std::pair{225, "http://velmora.invalid/new"}}) {
        fs::remove(opened);
        d.Click(px + 300, py + y);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(opened); }, 10s)) << address << Out();
        EXPECT_EQ(ReadText(opened), address);
    }
    fs::remove(opened);
    d.Click(px + 300, py + 380);  // the file elsewhere
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(Has(Out().substr(before), "SHELL: loaded")) << Out().substr(before);
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_EQ(Terminate(pid, 15s), 0) << Out();
}

}  // namespace
}  // namespace velmora::e2e
