#include "jobs/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// Spawn settings: every signal back at its default disposition (the program
// may ignore SIGPIPE and the like), none blocked, and a process group of the
// child's own, so that ending it ends whatever it started too.
struct SpawnAttr {
    posix_spawnattr_t attr;
    bool ok;
    SpawnAttr() : ok(posix_spawnattr_init(&attr) == 0) {
        if (!ok) return;
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int sig = 1; sig < 32; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
        }
        sigemptyset(&none);
        ok = posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
             posix_spawnattr_setsigmask(&attr, &none) == 0 &&
             posix_spawnattr_setpgroup(&attr, 0) == 0 &&
             posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETPGROUP) == 0;
    }
    ~SpawnAttr() {
        posix_spawnattr_destroy(&attr);
    }
};

// The child's descriptors: output and error into the pipe, input from
// /dev/null (end of file at once), nothing else inherited.
struct SpawnFiles {
    posix_spawn_file_actions_t actions;
    bool ok;
    explicit SpawnFiles(int outFd) : ok(posix_spawn_file_actions_init(&actions) == 0) {
        if (!ok) return;
        // dup2 first: should the pipe end be 0, 1 or 2 itself, the copies are
        // made before /dev/null takes descriptor 0.
        ok = posix_spawn_file_actions_adddup2(&actions, outFd, 1) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, outFd, 2) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        if (ok) ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
    }
    ~SpawnFiles() {
        posix_spawn_file_actions_destroy(&actions);
    }
};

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
                   const std::atomic<bool>& breakFlag, ToolOutput mode, std::string* lastChunk) {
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

    pid_t pid = -1;
    int spawnError = EINVAL;
    {
        SpawnAttr attr;
        SpawnFiles files(writeEnd);
        if (attr.ok && files.ok) {
            spawnError = posix_spawn(&pid, cargv[0], &files.actions, &attr.attr, cargv.data(), environ);
        }
    }
    // Only the child keeps a write end: the read end reports end of data once
    // the child (and whatever it passed the pipe on to) has closed it.
    close(writeEnd);
    if (spawnError != 0) {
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
