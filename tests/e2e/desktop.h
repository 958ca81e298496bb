#pragma once
// What the end-to-end tests need of the desktop: processes started and
// waited for, a private X server, the program started with its own
// settings, real keyboard and mouse input through the X test extension
// (xdotool), screenshots, and the outside tools that make and check media.
//
// The start page's title says where the person is and what the page last
// told them ("Velmora - Preparing your song - Reading the song"); with
// VELMORA_TRACE_SHELL set the program prints every title of its main page
// ("SHELL: title ..."), and the tests follow the road by those lines.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include <vector>

extern char** environ;

namespace velmora::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Starts argv with the environment plus `extraEnv`; standard output and
// error go to `outFile` (or stay with the test when it is empty).
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::string& outFile) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& x : extraEnv)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!outFile.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs a command to its end; its exit code, and its output in `out`.
inline int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               std::string* out = nullptr) {
    char name[] = "/tmp/velmora-road-run-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    pid_t pid = Spawn(argv, env, name);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (out) *out = ReadText(name);
    unlink(name);
    if (pid <= 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return cond();
}

// Exit code of `pid` (128 + the signal when a signal ended it), or -1 when
// it has not ended within `limit`.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A private X server for the whole test program.
class XServer {
public:
    XServer() = default;
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::string fd = std::to_string(fds[1]);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                              "-nolisten", "tcp", nullptr};
        int rc = posix_spawnp(&m_pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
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
        return true;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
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
        while (in >> id) ids.push_back(id);
        return ids;
    }

    // Visible windows whose title matches the regular expression.
    std::vector<std::string> Windows(const std::string& titleRegex) const { return Search({"--name", titleRegex}); }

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

// A running program whose output (with the page console lines) goes to a
// file that the test reads as it grows.
class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun() { Stop(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Start(const fs::path& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const fs::path& log) {
        m_log = log;
        m_cursor = ReadText(log).size();  // a restart appends to the same output
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        m_pid = Spawn(argv, env, log.string());
        return m_pid > 0;
    }

    // Ends the program: politely first, then for sure.
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        if (!WaitExit(3s)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    // True when the program ended by itself within `limit`.
    bool WaitExit(std::chrono::milliseconds limit) {
        int status = 0;
        bool ended = WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
        if (ended) m_pid = -1;
        return ended;
    }

    std::string Log() const { return ReadText(m_log); }

    // Waits for the next whole output line (after the last one found) that
    // begins with `prefix`, or is exactly `prefix` when `exact`; returns it,
    // or empty text when none came within `limit`.
    std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds limit = 30s,
                            bool exact = false) {
        std::string found;
        WaitFor([&] {
            std::string log = Log();
            size_t at = m_cursor;
            while (at < log.size()) {
                size_t end = log.find('\n', at);
                if (end == std::string::npos) return false;  // not complete yet
                std::string line = log.substr(at, end - at);
                at = end + 1;
                if (exact ? line == prefix : line.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    m_cursor = at;
                    return true;
                }
            }
            return false;
        }, limit);
        return found;
    }

    // Whether a line holding `text` came after the last one found.
    bool SawSince(const std::string& text) const { return Log().find(text, m_cursor) != std::string::npos; }

private:
    pid_t m_pid = -1;
    fs::path m_log;
    size_t m_cursor = 0;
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
