#pragma once
// A program the test runs as a process of its own (the real program, or a
// stand-in such as the fault tests' victim), its output and error output
// going to a log file that the test reads as it grows.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace velmora::testing {

class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun() { Stop(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts `program` with `args` and this process's environment plus
    // `env`; a restart appends to the same log, and the lines looked for
    // from then on are the new ones.
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::filesystem::path& log) {
        m_log = log;
        m_cursor = Log().size();
        Command c{{program.string()}, env, program.string()};
        c.argv.insert(c.argv.end(), args.begin(), args.end());
        m_pid = Spawn(c, {log.string()});
        m_running = m_pid > 0;
        m_code = -1;
        return m_running;
    }

    // Its process id (kept after its end).
    pid_t Pid() const { return m_pid; }

    void Signal(int sig) const {
        if (m_running) kill(m_pid, sig);
    }

    // Its exit code (128 + the signal that ended it) once it has ended
    // within `limit`, else -1.
    int WaitExit(std::chrono::milliseconds limit) {
        if (!m_running) return m_code;
        const int code = testing::WaitExit(m_pid, limit);
        if (code < 0) return -1;
        m_running = false;
        m_code = code;
        return m_code;
    }

    // Ends it at once; its exit code.
    int Kill() {
        if (!m_running) return m_code;
        kill(m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_running = false;
        m_code = ExitCode(status);
        return m_code;
    }

    // Ends it politely first (SIGTERM), then for sure.
    void Stop() {
        if (!m_running) return;
        kill(m_pid, SIGTERM);
        if (WaitExit(std::chrono::seconds(3)) < 0) Kill();
    }

    // Everything it wrote so far.
    std::string Log() const {
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Waits for the next whole output line (after the last one found) that
    // begins with `prefix`, or is exactly `prefix` when `exact`; returns it,
    // or empty text when none came within `limit`.
    std::string WaitForLine(const std::string& prefix,
                            std::chrono::milliseconds limit = std::chrono::seconds(30), bool exact = false) {
        std::string found;
        WaitFor([&] {
            const std::string log = Log();
            size_t at = m_cursor;
            while (at < log.size()) {
                const size_t end = log.find('\n', at);
                if (end == std::string::npos) return false;  // not complete yet
                const std::string line = log.substr(at, end - at);
                at = end + 1;
                if (exact ? line == prefix : line.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    m_cursor = at;
                    return true;
                }
            }
            return false;
        }, limit, std::chrono::milliseconds(20));
        return found;
    }

    // Whether a line holding `text` came after the last one found.
    bool SawSince(const std::string& text) const { return Log().find(text, m_cursor) != std::string::npos; }

private:
    pid_t m_pid = -1;
    bool m_running = false;
    int m_code = -1;
    std::filesystem::path m_log;
    size_t m_cursor = 0;
};

}  // namespace velmora::testing
