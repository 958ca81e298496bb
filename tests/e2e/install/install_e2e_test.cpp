// `cmake --install` of this build to a fresh prefix (with a blank in its
// path, as in "My Apps"), then the installed copy: its layout, its tools,
// its desktop entry, and the program itself started under Xvfb by the
// command on the path until the start page has loaded and spoken to the
// program, then ended as a desktop ends it (SIGTERM).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts `argv` with `extraEnv` added to ours, standard output and error
// into `outFile`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const fs::path& outFile) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Exit code (128 + signal when a signal ended it), or -1 when `pid` has not
// ended within `limit`.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// Runs a command to its end: its exit code and everything it printed.
std::pair<int, std::string> RunToEnd(const std::vector<std::string>& argv, const fs::path& scratch) {
    const fs::path out = scratch / "run.txt";
    const pid_t pid = Spawn(argv, {}, out);
    if (pid < 0) return {-1, ""};
    int code = WaitExit(pid, 300s);
    if (code < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return {code, ReadFile(out)};
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A private X server for the program's window.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                              "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&m_pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        for (char c; read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~Xvfb() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_scratch = pattern;
        m_prefix = m_scratch / "my apps";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_scratch, ec);
    }
    fs::path m_scratch, m_prefix;
};

TEST_F(Install, ToAPrefixAndStartedFromThere) {
    const auto [installed, log] =
        RunToEnd({CMAKE_COMMAND, "--install", VELMORA_BUILD_DIR, "--prefix", m_prefix.string()}, m_scratch);
    ASSERT_EQ(installed, 0) << log;

    // The program folder, complete, and the command on the path leading to it.
    const fs::path folder = m_prefix / "lib/velmora";
    const fs::path command = m_prefix / "bin/velmora";
    ASSERT_TRUE(fs::is_symlink(command));
    EXPECT_EQ(fs::read_symlink(command), "../lib/velmora/velmora") << "relative, so the tree can move";
    EXPECT_EQ(fs::canonical(command), fs::canonical(folder / "velmora"));
    EXPECT_EQ(access(command.c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(folder / "extension/libvelmora-bridge.so"));
    for (const char* page : {"selectSong.html", "aboutBox.html", "helpContact.html", "helpUsage.html",
                             "helpCompatibility.html", "tipOfTheDay.html"})
        EXPECT_TRUE(fs::is_regular_file(folder / "res" / page)) << page;
    if (fs::exists(fs::path(VELMORA_PROGRAM_DIR_PATH) / "help.chm")) {
        EXPECT_TRUE(fs::is_regular_file(folder / "help.chm"));
    }
    const auto tmp = fs::status(folder / "res/tmp");
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_EQ(tmp.permissions() & fs::perms::all, fs::perms::all) << "every user's jobs write there";
    EXPECT_TRUE(fs::is_empty(folder / "res/tmp")) << "nothing of the build's own runs";
    EXPECT_FALSE(fs::exists(folder / "velmora.desktop")) << "the build's entry starts the build's copy";

    // The tools: the renderer answers with its usage, the outside tools
    // resolve and run.
    const auto [ondulaCode, usage] = RunToEnd({(folder / "res/ondula").string()}, m_scratch);
    EXPECT_EQ(ondulaCode, 1);
    EXPECT_EQ(usage.rfind("Usage: ", 0), 0u) << usage;
    const auto [ffmpegCode, ffmpegText] = RunToEnd({(folder / "res/ffmpeg").string(), "-version"}, m_scratch);
    EXPECT_EQ(ffmpegCode, 0);
    EXPECT_EQ(ffmpegText.rfind("ffmpeg version", 0), 0u) << ffmpegText;
    const auto [mp3gainCode, mp3gainText] = RunToEnd({(folder / "res/mp3gain").string(), "-v"}, m_scratch);
    EXPECT_EQ(mp3gainCode, 0);
    EXPECT_NE(mp3gainText.find("version"), std::string::npos) << mp3gainText;

    // The desktop entry starts this copy; its icon is where desktops look.
    const std::string entry = ReadFile(m_prefix / "share/applications/velmora.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + command.string() + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=velmora\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_regular_file(m_prefix / "share/icons/hicolor/scalable/apps/velmora.svg"));
    EXPECT_TRUE(fs::is_regular_file(m_prefix / "share/icons/hicolor/128x128/apps/velmora.png"));

    // The installed program, started by its command.
    Xvfb x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const fs::path config = m_scratch / "config";
    const fs::path key = config / "velmora/registry/HKEY_CURRENT_USER/Software/Velmora";
    fs::create_directories(key);
    std::ofstream(key / "TETips") << "no";  // no tip of the day over the start page
    const fs::path out = m_scratch / "out.txt";
    const pid_t program = Spawn({command.string()},
                                {"DISPLAY=" + x.Display(), "XDG_CONFIG_HOME=" + config.string(),
                                 "VELMORA_TRACE_SHELL=1", "VELMORA_SERVER=127.0.0.1:9", "NO_AT_BRIDGE=1",
                                 "GSETTINGS_BACKEND=memory"},
                                out);
    ASSERT_GT(program, 0);
    std::string startPage = "file://" + (folder / "res/selectSong.html").string();
    for (size_t at; (at = startPage.find(' ')) != std::string::npos;) startPage.replace(at, 1, "%20");
    // Loaded, and its script has read the settings through the bridge.
    const bool started = WaitFor([&] {
        const std::string text = ReadFile(out);
        return text.find("SHELL: loaded " + startPage + "\n") != std::string::npos &&
               text.find("reading value for key \"TEPhone\"") != std::string::npos;
    }, 90s);
    const int stillRunning = WaitExit(program, 0ms);
    kill(program, SIGTERM);
    int code = stillRunning < 0 ? WaitExit(program, 30s) : stillRunning;
    if (code < 0) {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
    }
    const std::string text = ReadFile(out);
    EXPECT_TRUE(started) << text;
    EXPECT_EQ(stillRunning, -1) << text;
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(ReadFile(key / "TEInstDir"), folder.string()) << "the installed copy knows its folder";
}

}  // namespace
