#pragma once
// What the end-to-end tests need of the desktop: a private X server, real
// keyboard and mouse input through the X test extension (xdotool), windows
// found by their titles, screenshots, the reports of the test pages, and
// the outside tools that make and check media.  Processes and the program
// runner are the shared test helpers' (tests/support).
//
// The start page's title says where the person is and what the page last
// told them ("Velmora - Preparing your song - Reading the song"); with
// VELMORA_TRACE_SHELL set the program prints every title of its main page
// ("SHELL: title ..."), and the tests follow the road by those lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Starts argv with this process's environment plus `extraEnv`; its output
// and error output go to `outFile` (or stay with the test when it is empty).
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::string& outFile) {
    return testing::Spawn({argv, extraEnv}, {outFile});
}

// The end-to-end waits: their checks list windows or read the program's
// output, so they look every 50 ms.
inline bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    return testing::WaitFor(cond, limit, 50ms);
}

inline bool Has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

// A private program folder at `prog`: a copy of the built program and its
// bridge extension and icon, and `startPage` as its start page.
inline void CopyProgram(const fs::path& built, const fs::path& startPage, const fs::path& prog) {
    fs::create_directories(prog / "res/tmp");
    fs::create_directories(prog / "extension");
    fs::copy_file(built / "velmora", prog / "velmora");
    fs::copy_file(built / "extension/libvelmora-bridge.so", prog / "extension/libvelmora-bridge.so");
    fs::copy_file(built / "res/velmora.png", prog / "res/velmora.png");
    fs::copy_file(startPage, prog / "res/selectSong.html");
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

// The environment of a program run on `display` with its settings and
// desktop data under `root` (as above), its web-site links going nowhere,
// and its page titles traced.
inline std::vector<std::string> ProgramEnv(const std::string& display, const fs::path& root) {
    return {"DISPLAY=" + display,          "XDG_CONFIG_HOME=" + (root / "cfg").string(),
            "XDG_DATA_HOME=" + (root / "data").string(), "VELMORA_SERVER=127.0.0.1:9",
            "VELMORA_TRACE_SHELL=1",       "NO_AT_BRIDGE=1",
            "GSETTINGS_BACKEND=memory"};
}

// The JSON a test page put in its title ("SHELL: title VELMORA-E2E {...}")
// for `mode`, in the program's output; "" when there is none.
inline std::string PageReport(const std::string& log, const std::string& mode) {
    std::istringstream in(log);
    std::string line;
    const std::string prefix = "SHELL: title VELMORA-E2E ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0 && line.find("\"mode\":\"" + mode + "\"") != std::string::npos)
            return line.substr(prefix.size());
    return {};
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

    // `screen` is the screen's width x height x depth.
    bool Start(const std::string& screen = "1280x800x24") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        fcntl(fds[1], F_SETFD, 0);  // Xvfb writes its display number here
        m_pid = testing::Spawn({{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp"}},
                               {"/dev/null"});
        close(fds[1]);
        if (m_pid <= 0) {
            close(fds[0]);
            m_pid = -1;
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        m_display = ":" + number;
        return StartBus();
    }
    void Stop() {
        StopBus();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    const std::string& Display() const { return m_display; }

private:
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
    pid_t m_bus = -1;
    std::string m_oldBus;
    std::string m_display;
};

// A test suite with a private X server for all of its tests.
class DesktopSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_x = new XServer;
        ASSERT_TRUE(s_x->Start()) << "Xvfb did not start";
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

    int Xdotool(const std::vector<std::string>& args, std::string* out = nullptr) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Run(argv, Env(), out);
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
        return WaitFor([&] {
            if (!Windows(titleRegex).empty()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return Windows(titleRegex).empty();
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
    // Presses the left button at one point, moves in steps and lets go at another.
    void Drag(int x1, int y1, int x2, int y2) const {
        Xdotool({"mousemove", "--sync", std::to_string(x1), std::to_string(y1), "mousedown", "1"});
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            Xdotool({"mousemove", "--sync", std::to_string(x1 + (x2 - x1) * i / steps),
                     std::to_string(y1 + (y2 - y1) * i / steps)});
            std::this_thread::sleep_for(30ms);
        }
        Xdotool({"mouseup", "1"});
    }

    bool Screenshot(const fs::path& file) const {
        fs::create_directories(file.parent_path());
        return Run({"import", "-window", "root", file.string()}, Env()) == 0;
    }

private:
    std::string m_display;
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
