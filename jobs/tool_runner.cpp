#include "jobs/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "jobs/child_registry.h"

extern char** environ;

namespace velmora {
namespace {

// How often a silent tool's runner looks at the break flag.
constexpr int kBreakPollMs = 20;

// What the started child does before it becomes the tool.  Should it fail,
// it writes its errno into `errorFd` (closed by the exec when it succeeds)
// and ends.
//
// The child may share the runner's memory (vfork), so it calls only
// async-signal-safe functions, touches no heap and writes no variable of the
// runner's (errno aside, which the runner does not read after the start):
//  - every signal back at its default disposition (the program may ignore
//    SIGPIPE and the like) and none blocked;
//  - a process group of its own, so that ending it ends whatever it started;
//  - killed when the thread that started it ends, which is also when the
//    program dies, even by SIGKILL: nothing outlives the program.  The death
//    signal follows the starting thread, not the process; the runner's thread
//    waits for its child until the child has ended, so the child never sees
//    its starting thread end first while the program lives on.  Should the
//    program have died already before the signal was armed, the parent is no
//    longer `parent` and the child gives up;
//  - output and error into the pipe, input from /dev/null, nothing else
//    inherited but the error report's descriptor, which closes on exec.
[[noreturn]] void BecomeTool(char* const* argv, int outFd, int errorFd, pid_t parent, int maxFd) {
    auto fail = [errorFd] {
        const int code = errno ? errno : ESRCH;
        [[maybe_unused]] ssize_t n = write(errorFd, &code, sizeof code);
        _exit(127);
    };
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (getppid() != parent) {
        errno = ESRCH;
        fail();
    }
    // dup2 first: should the pipe end be 0, 1 or 2 itself, the copies are
    // made before /dev/null takes descriptor 0.  (The error report's
    // descriptor is above 2.)
    if (dup2(outFd, 1) < 0 || dup2(outFd, 2) < 0) fail();
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || (in != 0 && dup2(in, 0) < 0)) fail();
    bool closed = false;
#ifdef SYS_close_range
    closed = (errorFd == 3 || syscall(SYS_close_range, 3u, unsigned(errorFd - 1), 0u) == 0) &&
             syscall(SYS_close_range, unsigned(errorFd + 1), ~0u, 0u) == 0;
#endif
    if (!closed) {
        for (int fd = 3; fd < maxFd; ++fd) {
            if (fd != errorFd) close(fd);
        }
    }
    execve(argv[0], argv, environ);
    fail();
    _exit(127);  // not reached
}

// Starts the tool; its pid, or -1 when it could not be started.
pid_t StartTool(char* const* argv, int outFd) {
    const pid_t parent = getpid();
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
    // The child's report of a failed start: its errno, or end of data once
    // the exec has closed the write end.  Kept above 2, clear of the
    // descriptors the child sets up.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    for (int& fd : report) {
        if (fd <= 2) {
            const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = moved;
        }
    }
    if (report[0] < 0 || report[1] < 0) {
        for (int fd : report) {
            if (fd >= 0) close(fd);
        }
        return -1;
    }
    // No signal handler of the program may run in the child while it shares
    // the program's memory: all are blocked around the start.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = vfork();
    if (pid == 0) BecomeTool(argv, outFd, report[1], parent, maxFd);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    int code = 0;
    ssize_t n;
    while ((n = read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (pid < 0) return -1;
    if (n > 0) {
        // It never became the tool: reap it here, it was never registered.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

void ClearSlotIfOurs(std::atomic<uint32_t>* pidSlot, pid_t pid) {
    if (!pidSlot) return;
    uint32_t expected = static_cast<uint32_t>(pid);
    pidSlot->compare_exchange_strong(expected, 0, std::memory_order_relaxed);
}


// Reads what is there within `ms` milliseconds: the byte count, 0 at the end
// of the output (or on a read error), -1 when nothing came in time.
ssize_t ReadWithin(int fd, char* buf, size_t size, int ms) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, ms);
    if (ready < 0) return errno == EINTR ? -1 : 0;
    if (ready == 0) return -1;
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n >= 0) return n;
        if (errno != EINTR) return 0;
    }
}

// A break: asks the tool's group to terminate and keeps its output drained
// (so it is not held up writing into a full pipe while it ends); kills the
// group once the grace is over.  Returns once the tool has ended.
void EndTool(pid_t pid, int readEnd) {
    SignalChildIfLive(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kTerminateGrace;
    char buf[512];
    bool outputOpen = true;
    while (!ChildHasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            SignalChildIfLive(pid, SIGKILL);
            break;
        }
        if (outputOpen) {
            outputOpen = ReadWithin(readEnd, buf, sizeof buf, kBreakPollMs) != 0;
        } else {
            poll(nullptr, 0, kBreakPollMs);
        }
    }
    AwaitChildExit(pid);
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, std::atomic<uint32_t>* pidSlot,
                   const std::atomic<bool>& breakFlag, ToolOutput mode, std::string* lastChunk,
                   const std::function<void(std::string_view)>& onOutput) {
    ToolResult result;
    if (argv.empty()) return result;
    if (breakFlag.load(std::memory_order_relaxed)) {
        // Broken before the tool started: it is not started at all.
        result.outcome = ToolOutcome::Stopped;
        return result;
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    const int readEnd = fds[0], writeEnd = fds[1];

    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    const pid_t pid = StartTool(cargv.data(), writeEnd);
    // Only the child keeps a write end: the read end reports end of data once
    // the child (and whatever it passed the pipe on to) has closed it.
    close(writeEnd);
    if (pid < 0) {
        close(readEnd);
        return result;
    }
    RegisterChild(pid);
    if (pidSlot) pidSlot->store(static_cast<uint32_t>(pid), std::memory_order_relaxed);

    char buf[512];
    bool broken = false;
    for (;;) {
        if (breakFlag.load(std::memory_order_relaxed)) {
            broken = true;
            break;
        }
        ssize_t n = ReadWithin(readEnd, buf, sizeof buf, kBreakPollMs);
        if (n < 0) continue;  // silent so far: look at the break flag again
        if (n == 0) break;    // the end of the output
        if (mode == ToolOutput::KeepLastChunk && lastChunk) lastChunk->assign(buf, static_cast<size_t>(n));
        if (onOutput) onOutput(std::string_view(buf, static_cast<size_t>(n)));
    }

    // A tool that closed its output may still be running: the break is
    // still looked at while it ends.
    for (int wait = 1; !broken && !ChildHasEnded(pid); wait = std::min(2 * wait, kBreakPollMs)) {
        broken = breakFlag.load(std::memory_order_relaxed);
        if (!broken) poll(nullptr, 0, wait);
    }
    if (broken) {
        EndTool(pid, readEnd);
        result.outcome = ToolOutcome::Stopped;
    } else {
        result.exitCode = AwaitChildExit(pid);
        result.outcome = ToolOutcome::Ended;
    }
    close(readEnd);
    ClearSlotIfOurs(pidSlot, pid);
    ReleaseChild(pid);
    return result;
}

}  // namespace velmora
