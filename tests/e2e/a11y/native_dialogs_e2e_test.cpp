// The program's native windows that a page's call waits for (the song
// chooser, a message box, "Save a copy as"), seen by an assistive tool
// through AT-SPI, under a private Xvfb with a session bus and an
// accessibility bus of the suite's own.
//
// While such a window waits for the person, the calling page's web process
// keeps answering: the tool reads the page's whole accessibility tree, and
// a press on one of the page's own buttons answers (and does nothing: the
// page takes no input while it waits).  Pressing the window's buttons
// through AT-SPI gives the page its answer, and the page's web process is
// the same, alive and answering.  Where the desktop asks for its portal
// (GTK_USE_PORTAL=1), the choosers are the portal's, with their title,
// filters and starting folder.
//
// The start page is pages/native.html; its title tells what each call
// returned ("chose 2 \"<path>\"", "asked 3 7"), and the program prints it.
// The tool is atspi_tool.py (python3-pyatspi); the portal a stand-in,
// fake_portal.py (python3-dbus).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "tests/e2e/desktop.h"

namespace velmora::e2e {
namespace {

const char* const kChooserTitle = "Select audio file to use on mobile phone as ringtone";
const fs::path kAtspiTool = E2E_ATSPI_TOOL;
const fs::path kFakePortal = E2E_FAKE_PORTAL;
const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";

std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Whether the Python of the tools has `module`.
bool PythonHas(const std::string& module) {
    std::string out;
    return Run({Python(), "-c", "import " + module}, {}, &out) == 0;
}

// The web processes of the program `program` (its children of that name).
std::vector<pid_t> WebProcesses(pid_t program) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = ReadText(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        if (std::atoi(stat.c_str() + close + 4) == program) found.push_back(std::atoi(e.path().filename().c_str()));
    }
    return found;
}

// The file address of `path`, its bytes other than letters, digits and
// "/-._~" escaped.
std::string FileUri(const fs::path& path) {
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

// Whether the process runs (is there and has not ended).
bool Alive(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The accessibility bus for the suite's programs and tools: the desktop's
// bus launcher on the suite's session bus, with its socket in a folder of
// its own (the launcher's default is shared by every bus of the user).
class AccessibilityBus {
public:
    // "" when it runs; otherwise why it cannot.
    std::string Start(const std::string& display) {
        if (!fs::exists(kLauncher)) return std::string("no ") + kLauncher + " (at-spi2-core)";
        std::string folder = (fs::temp_directory_path() / "velmora-a11y-XXXXXX").string();
        if (!mkdtemp(folder.data())) return "no folder for the accessibility bus";
        m_folder = folder;
        // A process group of its own: the bus and the registry it starts end with it.
        m_pid = testing::Spawn({{"setsid", kLauncher, "--launch-immediately"},
                                {"XDG_RUNTIME_DIR=" + m_folder, "DISPLAY=" + display}},
                               {"/dev/null"});
        if (m_pid <= 0) return "the accessibility bus launcher did not start";
        std::string out;
        const bool up = WaitFor([&] {
            return Run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.a11y.Bus.GetAddress"}, {}, &out) == 0;
        }, 20s);
        return up ? "" : "the accessibility bus did not come up: " + out;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (!m_folder.empty()) fs::remove_all(m_folder);
        m_folder.clear();
    }
    ~AccessibilityBus() { Stop(); }

private:
    pid_t m_pid = -1;
    std::string m_folder;
};

// What the AT-SPI tool did: its exit code (0 done, 3 a process did not
// answer) and what it printed.
struct ToolRun {
    int code = -1;
    std::string out;
};

class NativeDialogsE2E : public ProgramTest {
protected:
    static void SetUpTestSuite() {
        StartX();
        s_skip.clear();
        if (!PythonHas("pyatspi")) {
            s_skip = "python3-pyatspi is not installed";
            return;
        }
        s_bus = new AccessibilityBus;
        s_skip = s_bus->Start(s_x->Display());
    }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
        DesktopSuite::TearDownTestSuite();
    }
    void SetUp() override {
        ProgramTest::SetUp();
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        fs::create_directories(Music());
        WriteText(Music() / "another.mp3", "not really a song");
        WriteText(Music() / "song.mp3", "not really a song either");
    }

    // The folder the choosers start in: the music folder of the program's home.
    fs::path Music() const { return m_root / "home/Music"; }

    // Starts the program on the test page, reachable by AT-SPI and in
    // English (the tool finds buttons by their names), and waits for the
    // page; its web process.
    pid_t StartPage(const std::vector<std::string>& moreEnv = {}) {
        const fs::path prog = ProgramFolder(kPages / "native.html");
        std::vector<std::string> env{"NO_AT_BRIDGE=0", "GTK_USE_PORTAL=0", "LC_ALL=C.UTF-8", "LANGUAGE="};
        for (const std::string& e : moreEnv) {
            const std::string name = e.substr(0, e.find('=') + 1);
            env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }),
                      env.end());
            env.push_back(e);
        }
        EXPECT_TRUE(Start(prog, {}, env));
        EXPECT_TRUE(WaitForMain().Found()) << Out();
        EXPECT_TRUE(WaitOut("SHELL: title native ready")) << Out();
        std::vector<pid_t> web;
        WaitFor([&] { return (web = WebProcesses(m_run.Pid())).size() == 1; }, 30s);
        EXPECT_EQ(web.size(), 1u);
        return web.empty() ? -1 : web[0];
    }

    ToolRun Tool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{Python(), kAtspiTool.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ToolRun r;
        r.code = e2e::Run(argv, {}, &r.out);
        return r;
    }
    std::string Pid() const { return std::to_string(m_run.Pid()); }

    // Waits until no window is titled exactly `title` (case included, which
    // xdotool's search ignores), in two listings in a row: a listing can
    // miss a window.
    bool WindowGone(const std::string& title) const {
        int empty = 0;
        return WaitFor([&] {
            empty = m_desktop->FindExact(title).empty() ? empty + 1 : 0;
            return empty >= 2;
        }, 10s);
    }

    // Reads the whole tree; true when every process answered and the page's
    // document (titled `title`) and its buttons were among what it read.
    ::testing::AssertionResult PageAnswers(const std::string& title) const {
        const ToolRun walk = Tool({"walk", Pid()});
        if (walk.code != 0) return ::testing::AssertionFailure() << "the tree walk failed:\n" << walk.out;
        if (!Has(walk.out, "document web: " + title + "\n") || !Has(walk.out, "push button: Choose a song\n"))
            return ::testing::AssertionFailure() << "the walk did not read the page titled " << title << ":\n"
                                                 << walk.out;
        return ::testing::AssertionSuccess();
    }

    static inline AccessibilityBus* s_bus = nullptr;
    static inline std::string s_skip;
};

// Each step opens a window from a button of the page (a click), reads the
// tree while the window waits, presses the page's own button through
// AT-SPI, and answers the window through AT-SPI: the page gets the answer
// of exactly that one call.
TEST_F(NativeDialogsE2E, ThePageAnswersWhileAWindowWaitsAndGetsItsAnswer) {
    const pid_t web = StartPage();
    ASSERT_GT(web, 0) << Out();
    const std::string song = (Music() / "song.mp3").string();
    struct {
        const char* pageButton;
        const char* window;
        const char* file;  // selected in the chooser's list first
        const char* press;
        std::string title;  // the page's, once the call has returned
    } steps[] = {
        {"choose", kChooserTitle, nullptr, "Cancel", "chose 1 \"\""},
        {"choose", kChooserTitle, "song.mp3", "Open", "chose 2 \"" + song + "\""},
        {"ask", "velmora", nullptr, "No", "asked 3 7"},
    };
    std::string title = "native ready";
    for (const auto& s : steps) {
        SCOPED_TRACE(s.title);
        Click(s.pageButton);
        std::string window;
        ASSERT_TRUE(WaitFor([&] { return !(window = m_desktop->FindExact(s.window)).empty(); }, 20s)) << Out();

        EXPECT_TRUE(PageAnswers(title));
        // The page takes no input while it waits: the press answers, and
        // asks for nothing (the title below counts the calls).
        const ToolRun pagePress = Tool({"press", Pid(), "push button", "Choose a song"});
        EXPECT_EQ(pagePress.code, 0) << pagePress.out;

        if (s.file) {
            ToolRun select;
            EXPECT_TRUE(WaitFor([&] { return (select = Tool({"select", Pid(), "Files", s.file})).code == 0; }, 20s))
                << select.out;
        }
        const ToolRun press = Tool({"press", Pid(), "push button", s.press});
        ASSERT_EQ(press.code, 0) << press.out;
        EXPECT_FALSE(m_run.WaitForLine("SHELL: title " + s.title, 20s, true).empty()) << Out();
        EXPECT_TRUE(WindowGone(s.window));
        title = s.title;

        EXPECT_TRUE(Alive(web)) << "the web process ended";
        EXPECT_EQ(WebProcesses(m_run.Pid()), std::vector<pid_t>{web});
        EXPECT_TRUE(PageAnswers(title));
    }
    EXPECT_EQ(Terminate(), 0) << Out();
}

// GTK_USE_PORTAL=1: the song chooser and "Save a copy as" are the portal's,
// with their titles, filters, names and starting folder; the page answers
// while the portal's chooser waits, and gets what was chosen there.
TEST_F(NativeDialogsE2E, ChoosersAreTheDesktopPortalsWhenItAsksForThem) {
    if (!PythonHas("dbus")) GTEST_SKIP() << "python3-dbus is not installed";
    const fs::path portal = m_root / "portal";
    fs::create_directories(portal);
    const pid_t portalPid = testing::Spawn({{Python(), kFakePortal.string(), portal.string()}},
                                           {(m_root / "portal.log").string()});
    ASSERT_GT(portalPid, 0);
    struct EndPortal {
        pid_t pid;
        ~EndPortal() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } endPortal{portalPid};
    ASSERT_TRUE(WaitFor([&] { return fs::exists(portal / "ready"); }, 20s)) << ReadText(m_root / "portal.log");

    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 13));
    const pid_t web = StartPage({"GTK_USE_PORTAL=1"});
    ASSERT_GT(web, 0) << Out();
    WriteText(m_prog / "res/tmp/ringtone.mp3", bytes);

    auto request = [&](int n) {
        std::string text;
        WaitFor([&] { return !(text = ReadText(portal / ("request-" + std::to_string(n) + ".json"))).empty(); },
                20s);
        return text;
    };
    auto answer = [&](int n, const std::string& uri) {
        WriteText(portal / ("answer-" + std::to_string(n) + ".part"), uri);
        fs::rename(portal / ("answer-" + std::to_string(n) + ".part"), portal / ("answer-" + std::to_string(n)));
    };

    Click("choose");
    const std::string open = request(1);
    ASSERT_FALSE(open.empty()) << "the portal was not asked\n" << Out();
    EXPECT_TRUE(Has(open, "\"method\": \"OpenFile\"")) << open;
    EXPECT_TRUE(Has(open, "\"title\": \"" + std::string(kChooserTitle) + "\"")) << open;
    EXPECT_TRUE(Has(open, "\"current_folder\": \"" + Music().string() + "\"")) << open;
    EXPECT_TRUE(Has(open, "\"modal\": true")) << open;
    EXPECT_TRUE(Has(open, "\"parent\": \"x11:")) << open;
    EXPECT_TRUE(Has(open, "[\"MPEG Layer-3 Audio Files (mp3)\", [[0, \"*.[mM][pP]3\"]]]")) << open;
    EXPECT_TRUE(Has(open, "\"current_filter\": [\"All Supported Audio Files\", ")) << open;
    EXPECT_TRUE(m_desktop->FindExact(kChooserTitle).empty()) << "GTK's own chooser showed as well";
    EXPECT_TRUE(PageAnswers("native ready"));
    const std::string song = (Music() / "song.mp3").string();
    answer(1, FileUri(song));
    EXPECT_FALSE(m_run.WaitForLine("SHELL: title chose 1 \"" + song + "\"", 20s, true).empty()) << Out();

    // "Save a copy as": the copy goes where the portal said.
    const fs::path target = m_root / "Saved/my copy.mp3";
    fs::create_directories(target.parent_path());
    Click("copy");
    const std::string save = request(2);
    ASSERT_FALSE(save.empty()) << "the portal was not asked where to save\n" << Out();
    EXPECT_TRUE(Has(save, "\"method\": \"SaveFile\"")) << save;
    EXPECT_TRUE(Has(save, "\"title\": \"Save a copy as\"")) << save;
    EXPECT_TRUE(Has(save, "\"current_name\": \"ringtone.mp3\"")) << save;
    EXPECT_TRUE(Has(save, "\"current_folder\": \"" + Music().string() + "\"")) << save;
    answer(2, FileUri(target));
    EXPECT_TRUE(WaitFor([&] { return fs::exists(target) && ReadText(target) == bytes; }, 20s));

    EXPECT_TRUE(Alive(web));
    EXPECT_EQ(Terminate(), 0) << Out();
}

}  // namespace
}  // namespace velmora::e2e
