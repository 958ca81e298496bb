#pragma once
// Child processes for the tests: started with extra environment entries,
// run to their end with their output captured, and their exit told as one
// number (the exit code, or 128 + the signal that ended them).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/wait.h"

extern char** environ;

namespace velmora::testing {

// The exit code of a waitpid status, or 128 + the signal that ended it.
inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// This process's environment with `extra` ("NAME=value") added; an entry
// of the same name is replaced.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& x : extra)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// What to start.
struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> env = {};  // "NAME=value" entries for the child
    std::string program = {};           // the file to run; argv[0], looked up on PATH, when empty
    std::string cwd = {};               // its working folder; ours when empty
};

// Where the child's standard output and error go: to a file (appended), to
// pipe ends the caller made, or left with the test; `dropErr` sends error
// output nowhere.  Its input is empty.
struct Outputs {
    std::string file;
    int out = -1, err = -1;
    bool dropErr = false;
};

// Starts the command; its process id, or -1.
inline pid_t Spawn(const Command& c, const Outputs& to = {}) {
    const std::vector<std::string> env = EnvironmentWith(c.env);
    std::vector<char*> argv, envp;
    for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!to.file.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, to.file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    } else {
        if (to.out >= 0) posix_spawn_file_actions_adddup2(&fa, to.out, 1);
        if (to.err >= 0) posix_spawn_file_actions_adddup2(&fa, to.err, 2);
    }
    if (to.dropErr) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!c.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, c.cwd.c_str());
    pid_t pid = -1;
    const int rc = c.program.empty()
                       ? posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data())
                       : posix_spawn(&pid, c.program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits up to `limit` for the end of the child `pid`; its exit code, or -1
// while it still runs.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit, std::chrono::milliseconds(20)))
        return -1;
    return ExitCode(status);
}

// Receives a child's output as it comes.
using OutputSink = std::function<void(const char* bytes, size_t count)>;

// Runs the command to its end, handing its standard output to `onOut` as
// it comes; its error output goes to `onErr`, or with the standard output
// when there is none (or nowhere, with `dropErr`).  Answers the exit code,
// or -1 when it could not be started.
inline int RunStreaming(const Command& c, const OutputSink& onOut, const OutputSink& onErr = {},
                        bool dropErr = false) {
    int out[2], err[2] = {-1, -1};
    const bool errApart = onErr && !dropErr;
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    if (errApart && pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    Outputs to{"", out[1], dropErr ? -1 : (errApart ? err[1] : out[1]), dropErr};
    const pid_t pid = Spawn(c, to);
    close(out[1]);
    if (errApart) close(err[1]);
    // Both pipes at once, so that a child that fills one is never stuck.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const OutputSink* sinks[2] = {&onOut, &onErr};
    for (int open = errApart ? 2 : 1; open > 0;) {
        if (poll(fds, errApart ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[1 << 16];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else if (*sinks[i]) {
                (*sinks[i])(buf, size_t(n));
            }
        }
    }
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitCode(status);
}

// How a command that ran to its end ended: its exit code (-1 when it could
// not be started) and what it wrote.
struct Finished {
    int code = -1;
    std::string out;  // standard output, with standard error unless kept apart
    std::string err;  // standard error, when kept apart
};

inline Finished RunToEnd(const Command& c, bool errApart = false) {
    Finished f;
    auto into = [](std::string& text) { return [&text](const char* b, size_t n) { text.append(b, n); }; };
    f.code = RunStreaming(c, into(f.out), errApart ? OutputSink(into(f.err)) : OutputSink());
    return f;
}

// Runs argv (looked up on PATH) to its end; its exit code, and its output
// and error output together in `out`.
inline int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               std::string* out = nullptr) {
    Finished f = RunToEnd({argv, env});
    if (out) *out = std::move(f.out);
    return f.code;
}

// The same, answering the output; the exit code goes to `code`.
inline std::string Capture(const std::vector<std::string>& argv, int* code = nullptr) {
    Finished f = RunToEnd({argv});
    if (code) *code = f.code;
    return f.out;
}

}  // namespace velmora::testing
