#pragma once
// Runs fault_victim (the program without its window) as a child process
// whose standard output the test reads line by line, and ends it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::testing {

class Victim {
public:
    explicit Victim(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv{const_cast<char*>(FAULT_VICTIM)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, FAULT_VICTIM, &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        m_out = fds[0];
    }
    ~Victim() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    Victim(const Victim&) = delete;
    Victim& operator=(const Victim&) = delete;

    pid_t Pid() const { return m_pid; }

    // Reads output until a line starting with `prefix` has arrived; answers
    // that line, or "" at the end of the output or after `seconds`.
    std::string WaitForLine(const std::string& prefix, double seconds = 60) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (size_t start = m_scanned, end; (end = m_text.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                m_scanned = end + 1;
                if (m_text.compare(start, prefix.size(), prefix) == 0)
                    return m_text.substr(start, end - start);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(int(left.count()))) return {};
        }
    }

    // Everything it printed up to its end (or up to now, if it was killed).
    std::string Output() {
        while (ReadSome(0)) {
        }
        return m_text;
    }

    // Waits for its end; answers the exit code, or 128 + the signal.
    int Wait() {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int Kill() {
        kill(m_pid, SIGKILL);
        return Wait();
    }

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0) return false;
        m_text.append(buf, size_t(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_text;
    size_t m_scanned = 0;
};

}  // namespace velmora::testing
