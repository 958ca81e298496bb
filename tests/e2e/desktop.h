#pragma once
// The one end-to-end fixture: a private X server with a session bus of its
// own, real keyboard and mouse input through the X test extension
// (xdotool), windows found by their titles, screenshots, the program run
// in a scratch folder of each test's own, private program folders whose
// pages carry the test's page probe (page_probe.js), the reports of the
// pages, and the outside tools that make and check media.  Processes and
// the program runner are the shared test helpers' (tests/support).
//
// The start page's title says where the person is and what the page last
// told them ("Velmora - Preparing your song - Reading the song"); with
// VELMORA_TRACE_SHELL set the program prints every title of its main page
// ("SHELL: title ..."), and the tests follow the road by those lines.  The
// page probe tells where each element is and which has the focus, so the
// tests click elements by their ids and wait for what the page has done.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/program_run.h"
#include "tests/support/wait.h"

namespace velmora::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::ReadText;
using testing::WriteText;

using testing::ProgramRun;
using testing::Run;
using testing::WaitExit;

// The end-to-end waits: their checks list windows or read the program's
// output, so they look every 50 ms.
inline bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    return testing::WaitFor(cond, limit, 50ms);
}

inline bool Has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

// The paths every suite is built with (velmora_add_e2e_suite).
inline const fs::path kProgramDir = VELMORA_PROGRAM_DIR_PATH;
inline const fs::path kArtifacts = E2E_ARTIFACTS;
inline const fs::path kPageProbe = E2E_PAGE_PROBE;
#ifdef E2E_PAGES
inline const fs::path kPages = E2E_PAGES;
#endif

// Adds the page probe to the page `html` of a private program folder (and
// the probe's script beside it, told to report to 127.0.0.1:`port`): the
// script goes last in its body.  With no port the probe stays silent.
inline void AddPageProbe(const fs::path& html, int port = 0) {
    const fs::path probe = html.parent_path() / "e2e_page_probe.js";
    if (!fs::exists(probe)) {
        std::string script = ReadText(kPageProbe);
        const std::string mark = "@E2E_REPORT_PORT@";
        const auto at = script.find(mark);
        if (at != std::string::npos) script.replace(at, mark.size(), std::to_string(port));
        WriteText(probe, script);
    }
    std::string page = ReadText(html);
    const std::string tag = "<script src=\"e2e_page_probe.js\"></script>\n";
    const auto end = page.rfind("</body>");
    page.insert(end == std::string::npos ? page.size() : end, tag);
    WriteText(html, page);
}

// A private program folder at `prog`: a copy of the built program and its
// bridge extension and icon, and `startPage` as its start page, with the
// page probe.
inline void CopyProgram(const fs::path& built, const fs::path& startPage, const fs::path& prog, int port = 0) {
    fs::create_directories(prog / "res/tmp");
    fs::create_directories(prog / "extension");
    fs::copy_file(built / "velmora", prog / "velmora");
    fs::copy_file(built / "extension/libvelmora-bridge.so", prog / "extension/libvelmora-bridge.so");
    fs::copy_file(built / "res/velmora.png", prog / "res/velmora.png");
    fs::copy_file(startPage, prog / "res/selectSong.html");
    AddPageProbe(prog / "res/selectSong.html", port);
}

// A private program folder at `prog` that is a whole copy of the built one
// (pages, scripts, help, tools), each of its pages with the page probe
// (reporting to `port`); `skip` names entries of res/ left out.
inline void CopyWholeProgram(const fs::path& prog, int port, const std::vector<std::string>& skip = {}) {
    fs::create_directories(prog);
    for (const auto& e : fs::directory_iterator(kProgramDir)) {
        const std::string name = e.path().filename().string();
        if (name == "res") continue;
        fs::copy(e.path(), prog / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    fs::create_directories(prog / "res/tmp");
    for (const auto& e : fs::directory_iterator(kProgramDir / "res")) {
        const std::string name = e.path().filename().string();
        if (name == "tmp" || std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        fs::copy(e.path(), prog / "res" / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (e.path().extension() == ".html") AddPageProbe(prog / "res" / name, port);
    }
}

// The desktop's default handlers for the program run with
// XDG_CONFIG_HOME=<root>/cfg and XDG_DATA_HOME=<root>/data: for each
// {name, MIME type}, a stand-in that writes the address it was given to
// <root>/<name>.txt (aside first and then renamed, so the file is whole
// once it exists).
inline void InstallStandInHandlers(const fs::path& root,
                                   const std::vector<std::pair<std::string, std::string>>& handlers) {
    std::string mimeapps = "[Default Applications]\n";
    for (const auto& [name, mime] : handlers) {
        const fs::path script = root / (name + ".sh");
        const std::string out = (root / name).string() + ".txt";
        WriteText(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + out + ".part' && mv '" + out + ".part' '" + out + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        WriteText(root / "data/applications" / ("e2e-" + name + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=E2E " + name + "\nExec=" + script.string() +
                      " %u\nMimeType=" + mime + ";\n");
        mimeapps += mime + "=e2e-" + name + ".desktop\n";
    }
    WriteText(root / "cfg/mimeapps.list", mimeapps);
}

// The environment of a program run on `display` with its home, settings,
// desktop data, working folder and runtime folder under `root` (as above),
// its web-site links going nowhere, its page titles traced and its pages'
// console in its output (where the page probe reports).
inline std::vector<std::string> ProgramEnv(const std::string& display, const fs::path& root) {
    return {"DISPLAY=" + display,
            "HOME=" + (root / "home").string(),
            "XDG_CONFIG_HOME=" + (root / "cfg").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CACHE_HOME=" + (root / "home/.cache").string(),
            "XDG_RUNTIME_DIR=" + (root / "run").string(),
            "VELMORA_SERVER=127.0.0.1:9",
            "VELMORA_TRACE_SHELL=1",
            "VELMORA_CONSOLE=1",
            "NO_AT_BRIDGE=1",
            "GSETTINGS_BACKEND=memory"};
}

// The JSON a test page put in its title ("SHELL: title VELMORA-E2E {...}")
// for `mode`, in the program's output: the first one, or the `last`; ""
// when there is none.
inline std::string PageReport(const std::string& log, const std::string& mode, bool last = false) {
    std::istringstream in(log);
    std::string line, found;
    const std::string prefix = "SHELL: title VELMORA-E2E ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0 && line.find("\"mode\":\"" + mode + "\"") != std::string::npos) {
            found = line.substr(prefix.size());
            if (!last) break;
        }
    return found;
}

// The main window's frame allowance, as the program measured it and told
// in its geometry line; -1 by -1 when it has not.
inline std::pair<int, int> FrameExtra(const std::string& log) {
    const auto p = log.find("frameExtra=");
    int w = -1, h = -1;
    if (p != std::string::npos) std::sscanf(log.c_str() + p, "frameExtra=%dx%d", &w, &h);
    return {w, h};
}

// A private X server for the whole test program, and a session bus for
// the programs started on it.
class XServer {
public:
    XServer() = default;
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // `screen` is the screen's width x height x depth.  What the server
    // prints goes to a file of its own (see Story).  The server does not
    // reset when its last client leaves: a client that connects while it
    // resets is dropped ("cannot open display"), and the tests' tools come
    // and go while a program is starting.  So the pointer stays where the
    // last program left it.
    bool Start(const std::string& screen = "1280x800x24") {
        m_screen = screen;
        if (m_log.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "velmora-xvfb-XXXXXX").string();
            const int fd = mkstemp(pattern.data());
            if (fd < 0) return false;
            close(fd);
            m_log = pattern;
        }
        return Launch({}) && StartBus();
    }
    void Stop() {
        StopBus();
        EndServer();
        if (!m_log.empty()) std::remove(m_log.c_str());
        m_log.clear();
    }

    // Whether the server still runs and takes connections (on its abstract
    // socket, or its socket file, as Xlib tries them).
    bool Responds() {
        if (m_pid <= 0) return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_ended = status;
            return false;
        }
        const std::string path = "/tmp/.X11-unix/X" + m_display.substr(1);
        for (bool abstract : {true, false}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
            const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
            const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
            close(fd);
            if (ok) return true;
        }
        return false;
    }

    // A server that has ended or stopped answering is said so on the error
    // output, with what it printed, and started again on the same display;
    // false when that fails.  The test's programs and tools keep their
    // display, and the session bus stays.
    bool Revive() {
        if (Responds()) return true;
        std::fprintf(stderr, "%s\n", Story().c_str());
        EndServer();
        return Launch(m_display);
    }

    // How the server is: running, or how it ended; then what it printed.
    std::string Story() const {
        std::string s = "X server " + m_display + ": ";
        if (m_pid > 0) s += "running (pid " + std::to_string(m_pid) + ")";
        else if (m_ended >= 0 && WIFSIGNALED(m_ended)) s += "ended by signal " + std::to_string(WTERMSIG(m_ended));
        else if (m_ended >= 0) s += "ended with code " + std::to_string(WEXITSTATUS(m_ended));
        else s += "not started";
        std::ifstream in(m_log);
        std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (printed.size() > 4000) printed = "..." + printed.substr(printed.size() - 4000);
        return s + (printed.empty() ? "" : "; it printed:\n" + printed);
    }
    const std::string& Display() const { return m_display; }

private:
    // Starts Xvfb on `display`, or on the first free one when empty, and
    // waits until it takes connections (it writes its number then).
    bool Launch(const std::string& display) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        fcntl(fds[1], F_SETFD, 0);  // Xvfb writes its display number here
        std::vector<std::string> argv{"Xvfb"};
        if (!display.empty()) argv.push_back(display);
        for (const std::string& a : {std::string("-displayfd"), std::to_string(fds[1]), std::string("-screen"),
                                     std::string("0"), m_screen, std::string("-nolisten"), std::string("tcp"),
                                     std::string("-noreset")})
            argv.push_back(a);
        m_pid = testing::Spawn({argv}, {m_log.empty() ? std::string("/dev/null") : m_log});
        close(fds[1]);
        if (m_pid <= 0) {
            close(fds[0]);
            m_pid = -1;
            return false;
        }
        m_ended = -1;
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        m_display = ":" + number;
        return true;
    }
    void EndServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &m_ended, 0);
            m_pid = -1;
        }
    }

    // Every program this test program starts on the display gets a session
    // bus of its own, which ends with the display.  Without one, each
    // program would start a session bus for the display by itself (and an
    // accessibility bus on it), and those would outlive the test.
    bool StartBus() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        fcntl(fds[1], F_SETFD, 0);  // the daemon writes its address here
        m_bus = testing::Spawn({{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--print-address=" + std::to_string(fds[1])}},
                               {"/dev/null"});
        close(fds[1]);
        std::string address;
        char c;
        while (m_bus > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
        if (address.empty()) return false;
        m_oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }
    void StopBus() {
        if (m_bus <= 0) return;
        if (m_oldBus.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else setenv("DBUS_SESSION_BUS_ADDRESS", m_oldBus.c_str(), 1);
        kill(m_bus, SIGTERM);
        waitpid(m_bus, nullptr, 0);
        m_bus = -1;
    }

    pid_t m_pid = -1;
    int m_ended = -1;  // the server's wait status once it has ended
    pid_t m_bus = -1;
    std::string m_oldBus;
    std::string m_display;
    std::string m_screen;
    std::string m_log;  // what the server prints
};

// A test suite with a private X server for all of its tests.  A suite
// that wants another screen calls StartX from its own SetUpTestSuite.
class DesktopSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartX(); }
    static void StartX(const std::string& screen = "1280x800x24") {
        s_x = new XServer;
        ASSERT_TRUE(s_x->Start(screen)) << "Xvfb did not start";
    }
    static void TearDownTestSuite() {
        delete s_x;
        s_x = nullptr;
    }
    static inline XServer* s_x = nullptr;
};

// Where a window is on the screen.
struct WindowBox {
    std::string id;
    int x = -1, y = -1, w = -1, h = -1;
    bool overrideRedirect = false;  // placed by the program, as menus and tooltips are
    bool Found() const { return !id.empty() && w > 0; }
};

// The display seen through xdotool, xwininfo and ImageMagick.
class Desktop {
public:
    explicit Desktop(std::string display) : m_display(std::move(display)) {}

    std::vector<std::string> Env() const { return {"DISPLAY=" + m_display}; }

    // A "mousemove --sync" to where the pointer already is moves without
    // --sync: xdotool would wait for a motion that never comes (15 s).
    int Xdotool(const std::vector<std::string>& args, std::string* out = nullptr) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        for (size_t i = 1; i + 3 < argv.size(); ++i) {
            if (argv[i] != "mousemove" || argv[i + 1] != "--sync") continue;
            if (Pointer() == std::make_pair(std::atoi(argv[i + 2].c_str()), std::atoi(argv[i + 3].c_str())))
                argv.erase(argv.begin() + long(i) + 1);
            break;
        }
        return Run(argv, Env(), out);
    }
    // Where the pointer is on the screen.
    std::pair<int, int> Pointer() const {
        std::string out;
        Run({"xdotool", "getmouselocation", "--shell"}, Env(), &out);
        int x = -1, y = -1;
        std::sscanf(out.c_str(), "X=%d Y=%d", &x, &y);
        return {x, y};
    }

    // Visible windows that match xdotool search criteria ("--class", "x").
    std::vector<std::string> Search(const std::vector<std::string>& criteria) const {
        std::vector<std::string> args{"search", "--onlyvisible"};
        args.insert(args.end(), criteria.begin(), criteria.end());
        std::string out;
        Xdotool(args, &out);
        std::istringstream in(out);
        std::vector<std::string> ids;
        std::string id;
        // Only window ids: a warning xdotool mixes into its output must not
        // be taken for one (xwininfo -id <word> never returns).
        while (in >> id)
            if (id.find_first_not_of("0123456789") == std::string::npos) ids.push_back(id);
        return ids;
    }

    // Visible windows whose title matches the regular expression (xdotool
    // ignores case).
    std::vector<std::string> Windows(const std::string& titleRegex) const { return Search({"--name", titleRegex}); }

    // The title of the window with this id.
    std::string Title(const std::string& id) const {
        std::string name;
        Xdotool({"getwindowname", id}, &name);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    // The newest visible window whose title is exactly `title`, case
    // included; "" when there is none.
    std::string FindExact(const std::string& title) const {
        std::string found;
        for (const std::string& id : Search({"--name", "."}))
            if (Title(id) == title) found = id;
        return found;
    }

    // Waits until no visible window's title matches. A listing taken while
    // other windows are being mapped or unmapped can miss one, so "gone"
    // has to hold for two listings in a row.
    bool WaitUntilGone(const std::string& titleRegex, std::chrono::milliseconds limit) const {
        int emptyListings = 0;
        return WaitFor([&] {
            emptyListings = Windows(titleRegex).empty() ? emptyListings + 1 : 0;
            return emptyListings >= 2;
        }, limit);
    }

    WindowBox Window(const std::string& titleRegex) const {
        auto ids = Windows(titleRegex);
        return ids.empty() ? WindowBox{} : Box(ids.back());
    }

    // Where the window with this id is, as xwininfo tells.
    WindowBox Box(const std::string& id) const {
        WindowBox box;
        box.id = id;
        std::string info;
        Run({"xwininfo", "-id", box.id}, Env(), &info);
        auto field = [&](const char* name) {
            auto p = info.find(name);
            return p == std::string::npos ? -1 : std::atoi(info.c_str() + p + std::strlen(name));
        };
        box.x = field("Absolute upper-left X:");
        box.y = field("Absolute upper-left Y:");
        box.w = field("Width:");
        box.h = field("Height:");
        box.overrideRedirect = info.find("Override Redirect State: yes") != std::string::npos;
        return box;
    }

    WindowBox WaitForWindow(const std::string& titleRegex, std::chrono::milliseconds limit) const {
        WindowBox box;
        WaitFor([&] {
            box = Window(titleRegex);
            return box.Found();
        }, limit);
        return box;
    }

    // Gives the window the keyboard (there is no window manager to do it).
    void Focus(const WindowBox& w) const { Xdotool({"windowfocus", "--sync", w.id}); }
    // The top-level window that has the keyboard, as the X server tells.
    std::string Focused() const {
        std::string id;
        Xdotool({"getwindowfocus"}, &id);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    // Gives the window the keyboard and waits until the X server says it has it.
    bool FocusAndWait(const WindowBox& w, std::chrono::milliseconds limit = 10s) const {
        return WaitFor([&] {
            Focus(w);
            return Focused() == w.id;
        }, limit);
    }

    void Keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> args{"key", "--delay", "60"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdotool(args);
    }
    void Key(const std::string& key, int times = 1) const {
        Keys(std::vector<std::string>(size_t(times), key));
    }
    void Type(const std::string& text) const { Xdotool({"type", "--delay", "40", text}); }

    void Click(int x, int y) const {
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Presses the left button at one point, moves in steps and lets go at
    // another (each step once the X server has moved the pointer).
    void Drag(int x1, int y1, int x2, int y2) const {
        Xdotool({"mousemove", "--sync", std::to_string(x1), std::to_string(y1), "mousedown", "1"});
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            Xdotool({"mousemove", "--sync", std::to_string(x1 + (x2 - x1) * i / steps),
                     std::to_string(y1 + (y2 - y1) * i / steps)});
        Xdotool({"mouseup", "1"});
    }

    bool Screenshot(const fs::path& file) const {
        fs::create_directories(file.parent_path());
        return Run({"import", "-window", "root", file.string()}, Env()) == 0;
    }

private:
    std::string m_display;
};

// ---- where a page is on the screen, and what it reports ----

struct Point {
    int x = -1, y = -1;
};

// The close button at the right end of a window's title bar, inside the
// border GTK draws around a window whose client area is `clientWidth` wide
// when there is no window manager (equal on the sides and at the bottom,
// the title bar on top).
inline Point CloseBox(const WindowBox& w, int clientWidth) {
    const int border = (w.w - clientWidth) / 2;
    return {w.x + w.w - border - 21, w.y + border + 23};
}

// The main window's inside, as the program tells it in its geometry line
// ("SHELL: geometry client=762x472 view=760x470+1+1 ..."): its client area
// and the page's view in it.  The plain layout until it has told.
struct Geometry {
    int clientW = 762, clientH = 472, viewW = 760, viewH = 470, viewX = 1, viewY = 1;
};
inline Geometry GeometryIn(const std::string& log) {
    Geometry g;
    const auto p = log.find("SHELL: geometry ");
    if (p != std::string::npos)
        std::sscanf(log.c_str() + p, "SHELL: geometry client=%dx%d view=%dx%d+%d+%d", &g.clientW, &g.clientH,
                    &g.viewW, &g.viewH, &g.viewX, &g.viewY);
    return g;
}

// Where the page's view lies on the screen, in the window `w` laid out as
// `g` (inside the frame: equal on the sides and at the bottom, the title
// bar on top).
struct ViewArea {
    int x = 0, y = 0, w = 0, h = 0;
};
inline ViewArea ViewOn(const WindowBox& w, const Geometry& g) {
    const int border = (w.w - g.clientW) / 2;
    return {w.x + border + g.viewX, w.y + w.h - border - g.clientH + g.viewY, g.viewW, g.viewH};
}

// An element's box in CSS pixels of its view.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// One report of the page probe (page_probe.js): the page's file name, the
// element with the focus, the view's CSS size, every shown element with
// an id, counts of the page's changes and title changes, and when the
// page made it (milliseconds of the wall clock).
struct PageState {
    std::string page, focus;
    int n = 0, changes = 0, titles = 0, viewW = 0, viewH = 0;
    double time = 0;
    std::map<std::string, Rect> at;
    size_t seq = 0;  // its place among the reports the test received, from 1
    bool Shows(const std::string& id) const { return at.count(id) != 0; }
    bool Found() const { return !page.empty(); }
};

// A report as the probe sends it (JSON of a fixed shape).
inline PageState ParsePageState(const std::string& json) {
    PageState s;
    const auto box = json.find("\"at\":{");
    const std::string head = json.substr(0, box);  // the fields before the elements
    auto text = [&](const std::string& key) {
        const auto p = head.find("\"" + key + "\":\"");
        if (p == std::string::npos) return std::string();
        const auto from = p + key.size() + 4;
        return head.substr(from, head.find('"', from) - from);
    };
    auto number = [&](const std::string& key) {
        const auto p = head.find("\"" + key + "\":");
        return p == std::string::npos ? 0.0 : std::atof(head.c_str() + p + key.size() + 3);
    };
    s.page = text("page");
    s.focus = text("focus");
    s.n = int(number("n"));
    s.changes = int(number("changes"));
    s.titles = int(number("titles"));
    s.time = number("time");
    const auto view = head.find("\"view\":");
    if (view != std::string::npos) std::sscanf(head.c_str() + view, "\"view\":[%d,%d]", &s.viewW, &s.viewH);
    if (box != std::string::npos) {
        for (size_t p = box + 6; p < json.size() && json[p] == '"';) {
            const size_t close = json.find('"', p + 1);
            Rect r;
            int used = 0;
            if (close == std::string::npos ||
                std::sscanf(json.c_str() + close, "\":[%d,%d,%d,%d]%n", &r.x, &r.y, &r.w, &r.h, &used) != 4)
                break;
            s.at[json.substr(p + 1, close - p - 1)] = r;
            p = close + size_t(used);
            if (p < json.size() && json[p] == ',') ++p;
        }
    }
    return s;
}

// Where the page probes of a test's program report: a small HTTP server on
// 127.0.0.1 that takes each report (a POST whose body is the JSON) and
// answers 204.  With `netns`, its socket is made in that network namespace
// (the program runs there and reaches its own loopback only).
class PageReports {
public:
    explicit PageReports(const std::string& netns = {}) {
        auto listen = [&] {
            m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(m_listen, 64) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                return;
            m_port = ntohs(a.sin_port);
        };
        if (netns.empty()) {
            listen();
        } else {
            // Only this thread enters the namespace; the socket stays in it.
            std::thread([&] {
                const int ns = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
                if (ns >= 0 && setns(ns, CLONE_NEWNET) == 0) listen();
                if (ns >= 0) close(ns);
            }).join();
        }
        if (m_port) m_thread = std::thread([this] { Serve(); });
    }
    ~PageReports() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
    }
    PageReports(const PageReports&) = delete;
    PageReports& operator=(const PageReports&) = delete;

    int Port() const { return m_port; }
    // Every report so far, in the order they came.
    std::vector<PageState> States() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states.size();
    }

private:
    // Takes connections and their requests side by side (the web engine may
    // open a connection before it has anything to send on it).
    void Serve() {
        struct Connection {
            int fd;
            std::string in;
            std::chrono::steady_clock::time_point since;
        };
        std::vector<Connection> open;
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Connection& c : open) fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0) open.push_back({c, {}, std::chrono::steady_clock::now()});
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                Connection& c = open[i - 1];
                bool done = false;
                if (fds[i].revents) {
                    char buf[16384];
                    const ssize_t got = recv(c.fd, buf, sizeof buf, 0);
                    if (got <= 0) done = true;
                    else c.in.append(buf, size_t(got));
                }
                const size_t headEnd = c.in.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    std::string head = c.in.substr(0, headEnd);
                    for (char& ch : head) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                    const auto cl = head.find("content-length:");
                    const size_t length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
                    if (c.in.size() >= headEnd + 4 + length) {
                        static const char kReply[] = "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
                                                     "Content-Length: 0\r\nConnection: close\r\n\r\n";
                        (void)!send(c.fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
                        if (c.in.compare(0, 5, "POST ") == 0) Keep(c.in.substr(headEnd + 4, length));
                        done = true;
                    }
                }
                if (std::chrono::steady_clock::now() - c.since > std::chrono::seconds(30)) done = true;
                if (done) {
                    close(c.fd);
                    c.fd = -1;
                }
            }
            open.erase(std::remove_if(open.begin(), open.end(), [](const Connection& c) { return c.fd < 0; }),
                       open.end());
        }
        for (const Connection& c : open) close(c.fd);
    }
    void Keep(const std::string& body) {
        PageState s = ParsePageState(body);
        if (!s.Found()) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        s.seq = m_states.size() + 1;
        m_states.push_back(std::move(s));
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<PageState> m_states;
};

// The newest report of the page `page` among `states` that came after the
// first `since` (newest by when the page made it: reports can arrive out
// of order); none (not Found) when there is none.
inline PageState LastPageState(const std::vector<PageState>& states, const std::string& page, size_t since = 0) {
    PageState last;
    for (const PageState& s : states)
        if (s.page == page && s.seq > since && (!last.Found() || s.time >= last.time)) last = s;
    return last;
}

// One test of a suite that runs the program: a scratch folder of the
// test's own (settings, home, desktop data, runtime folder), the program
// run there and its output, the display, and the screenshots of its steps
// under artifacts/<suite>/<test>/.  The tip of the day stays away unless a
// test asks for it; the desktop's web browser is a stand-in that writes
// the address it was given to <root>/browser.txt.  A failed test leaves a
// picture of the screen and prints the program's output.
class ProgramTest : public DesktopSuite {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_name = info->name();
        for (char& c : m_name)
            if (c == '/') c = '-';
        m_root = fs::temp_directory_path() / ("velmora-e2e-" + std::to_string(getpid()) + "-" + m_name);
        fs::remove_all(m_root);
        for (const char* sub : {"home", "run", "cfg", "data/applications"}) fs::create_directories(m_root / sub);
        fs::permissions(m_root / "run", fs::perms::owner_all);
        std::string suite = info->test_suite_name();
        for (char& c : suite)
            if (c == '/') c = '-';
        m_shots = kArtifacts / suite / m_name;
        fs::remove_all(m_shots);
        fs::create_directories(m_shots);
        m_desktop = std::make_unique<Desktop>(s_x->Display());
        SetSetting("TETips", "no");
        InstallStandInHandlers(m_root, {{"browser", "x-scheme-handler/http"}});
    }
    void TearDown() override {
        if (HasFailure()) {
            m_desktop->Screenshot(m_shots / "failure.png");
            std::fprintf(stderr, "--- program output ---\n%s\n", m_run.Log().c_str());
            if (!s_x->Responds()) std::fprintf(stderr, "%s\n", s_x->Story().c_str());
        }
        m_run.Stop();
        fs::remove_all(m_root);
    }

    fs::path SettingsFolder() const { return m_root / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"; }
    void SetSetting(const std::string& name, const std::string& value) const {
        WriteText(SettingsFolder() / name, value);
    }
    std::string Setting(const std::string& name) const { return ReadText(SettingsFolder() / name); }
    // The program's working folder (under the cache folder).
    fs::path WorkingFolder() const { return m_root / "home/.cache/velmora"; }

    // The program's environment, an entry of `more` in place of one of the
    // same name.
    std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> env;
        for (const std::string& e : ProgramEnv(s_x->Display(), m_root)) {
            const std::string name = e.substr(0, e.find('=') + 1);
            if (std::none_of(more.begin(), more.end(), [&](const std::string& m) { return m.rfind(name, 0) == 0; }))
                env.push_back(e);
        }
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // A private program folder with `startPage` as its start page (a copy
    // of the program, its bridge and icon; CopyProgram), or, with no start
    // page, a whole copy of the built one (CopyWholeProgram); its pages
    // carry the page probe.
    fs::path ProgramFolder(const fs::path& startPage = {}) {
        const fs::path prog = m_root / "prog";
        if (startPage.empty()) CopyWholeProgram(prog, Reports().Port());
        else CopyProgram(kProgramDir, startPage, prog, Reports().Port());
        return prog;
    }
    // Adds the page probe to another page of the program folder.
    void AddProbe(const fs::path& html) { AddPageProbe(html, Reports().Port()); }
    // Where the page probes report; made at the first use, in the network
    // namespace `m_netns` when a test names one.
    PageReports& Reports() {
        if (!m_reports) m_reports = std::make_unique<PageReports>(m_netns);
        return *m_reports;
    }
    // A mark in the page reports: the reports after it are the new ones.
    size_t ReportMark() const { return m_reports ? m_reports->Count() : 0; }

    // Starts the program of the folder `prog` with `args`; its output goes
    // to <root>/out.txt.  With a `launcher` (such as "ip netns exec
    // <name>"), the program is started through it.
    bool Start(const fs::path& prog, const std::vector<std::string>& args = {},
               const std::vector<std::string>& moreEnv = {}, const std::vector<std::string>& launcher = {}) {
        m_prog = prog;
        m_runFrom = ReportMark();
        if (!s_x->Revive()) return false;
        if (launcher.empty()) return m_run.Start(prog / "velmora", args, Env(moreEnv), m_root / "out.txt");
        std::vector<std::string> all(launcher.begin() + 1, launcher.end());
        all.push_back((prog / "velmora").string());
        all.insert(all.end(), args.begin(), args.end());
        return m_run.Start(launcher[0], all, Env(moreEnv), m_root / "out.txt");
    }
    std::string Out() const { return m_run.Log(); }
    // Waits until the program's output holds `text`.
    bool WaitOut(const std::string& text, std::chrono::milliseconds limit = 60s) const {
        return WaitFor([&] { return Has(Out(), text); }, limit);
    }
    // Ends the program as a desktop does (SIGTERM); its exit code, or -1
    // (then it is killed) when it did not end within `limit`.
    int Terminate(std::chrono::milliseconds limit = 15s) {
        m_run.Signal(SIGTERM);
        const int code = m_run.WaitExit(limit);
        if (code < 0) m_run.Kill();
        return code;
    }
    // Waits for the program's own end; its exit code, or -1 (then it is
    // killed) when it did not end within `limit`.
    int WaitEnd(std::chrono::milliseconds limit) {
        const int code = m_run.WaitExit(limit);
        if (code < 0) m_run.Kill();
        return code;
    }
    // The "SHELL: loaded" line of the start page of the program's folder.
    std::string StartPageLoaded() const {
        return "SHELL: loaded file://" + (m_prog / "res/selectSong.html").string();
    }

    // Waits for the main window, gives it the keyboard (there is no window
    // manager to do it) and keeps where its page's view is.
    WindowBox WaitForMain(std::chrono::milliseconds limit = 60s) {
        m_main = m_desktop->WaitForWindow("^Velmora$", limit);
        if (m_main.Found()) {
            m_desktop->Focus(m_main);
            WaitFor([&] { return Has(Out(), "SHELL: geometry "); }, 10s);
            m_view = ViewOn(m_main, GeometryIn(Out()));
        }
        return m_main;
    }
    void FocusMain() const { m_desktop->Focus(m_main); }

    // ---- the page probe's reports ----

    // Waits until the last report of the page `page` (its file name) is one
    // `ok` accepts; that report, or none when it did not come in `limit`.
    PageState WaitForPage(const std::function<bool(const PageState&)>& ok, std::chrono::milliseconds limit = 30s,
                          const std::string& page = "selectSong.html") const {
        return WaitForPageSince(m_runFrom, ok, limit, page);
    }
    // The same among the reports after the mark `since` (ReportMark).
    PageState WaitForPageSince(size_t since, const std::function<bool(const PageState&)>& ok,
                               std::chrono::milliseconds limit = 30s,
                               const std::string& page = "selectSong.html") const {
        PageState found;
        WaitFor([&] {
            found = m_reports ? LastPageState(m_reports->States(), page, std::max(since, m_runFrom)) : PageState{};
            return found.Found() && ok(found);
        }, limit);
        return found.Found() && ok(found) ? found : PageState{};
    }
    // Waits until the element `id` has the focus in `page`.
    bool WaitForFocus(const std::string& id, std::chrono::milliseconds limit = 30s,
                      const std::string& page = "selectSong.html") const {
        return WaitForPage([&](const PageState& s) { return s.focus == id; }, limit, page).Found();
    }
    // Waits until the page `page` has painted what it last changed and has
    // gone on without a change for `quiet` (its probe has had nothing new
    // to tell); true when it has within `limit`.
    bool WaitUntilPainted(std::chrono::milliseconds quiet = 250ms, std::chrono::milliseconds limit = 10s,
                          const std::string& page = "selectSong.html") const {
        auto last = std::chrono::steady_clock::now();
        int seen = -1;
        return WaitFor([&] {
            const PageState s = m_reports ? LastPageState(m_reports->States(), page, m_runFrom) : PageState{};
            if (!s.Found()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (s.n != seen) {
                seen = s.n;
                last = now;
                return false;
            }
            return now - last >= quiet;
        }, limit);
    }

    // The screen point at the middle of the element `id` of the main page,
    // or at (dx, dy) CSS pixels from its top left when given; waits for the
    // page to show it.  The page's CSS pixels become screen pixels at the
    // view's scale.
    Point OnPage(const std::string& id, int dx = -1, int dy = -1) const {
        const PageState s = WaitForPage([&](const PageState& st) { return st.Shows(id); }, 30s);
        EXPECT_TRUE(s.Found()) << "the page does not show #" << id;
        if (!s.Found()) return {};
        const Rect r = s.at.at(id);
        return PagePoint(s, r.x + (dx < 0 ? r.w / 2 : dx), r.y + (dy < 0 ? r.h / 2 : dy));
    }
    // The screen point of the main page's CSS point (x, y).
    Point PagePoint(const PageState& s, int x, int y) const {
        const double sx = s.viewW > 0 ? double(m_view.w) / s.viewW : 1.0;
        const double sy = s.viewH > 0 ? double(m_view.h) / s.viewH : 1.0;
        return {m_view.x + int(x * sx + 0.5), m_view.y + int(y * sy + 0.5)};
    }
    // Clicks the middle of the element `id` of the main page.
    void Click(const std::string& id) const {
        const Point p = OnPage(id);
        m_desktop->Click(p.x, p.y);
    }
    void ClickCloseBox() const {
        const Point p = CloseBox(m_main, GeometryIn(Out()).clientW);
        m_desktop->Click(p.x, p.y);
    }

    // A picture of the screen for the step `step` (numbered in order), once
    // the main page has painted what it last changed.
    void Shot(const std::string& step) {
        WaitUntilPainted();
        char name[80];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++m_shotCount, step.c_str());
        m_desktop->Screenshot(m_shots / name);
    }

    std::string m_name;
    fs::path m_root, m_shots, m_prog = kProgramDir;
    std::unique_ptr<Desktop> m_desktop;
    ProgramRun m_run;
    WindowBox m_main;
    ViewArea m_view;
    std::string m_netns;  // the network namespace the program runs in, if any
    std::unique_ptr<PageReports> m_reports;
    size_t m_runFrom = 0;  // the report mark at the program's last start
    int m_shotCount = 0;
};

// ---- media, through the real ffmpeg and ffprobe ----

// Makes a song from an ffmpeg audio source description (lavfi).
inline bool MakeSong(const std::string& lavfi, const fs::path& out, const std::vector<std::string>& codec) {
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", lavfi};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back("-y");
    argv.push_back(out.string());
    return Run(argv) == 0;
}

inline double Duration(const fs::path& file) {
    std::string out;
    if (Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
             file.string()}, {}, &out) != 0)
        return -1;
    return std::atof(out.c_str());
}

inline std::string CodecName(const fs::path& file) {
    std::string out;
    Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
         "default=nw=1:nk=1", file.string()}, {}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Mean loudness in dBFS, as ffmpeg's volumedetect measures it.
inline double MeanVolume(const fs::path& file) {
    std::string out;
    Run({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-af", "volumedetect", "-f", "null", "-"},
        {}, &out);
    auto p = out.find("mean_volume:");
    return p == std::string::npos ? 0.0 : std::atof(out.c_str() + p + 12);
}

}  // namespace velmora::e2e
