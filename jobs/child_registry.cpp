#include "jobs/child_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmora {
namespace {

// pidfds make a signal safe even if something outside this file reaps one of
// our children behind our back; -1 where the kernel has no pidfds.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return fd >= 0 ? fd : -1;
#else
    (void)pid;
    return -1;
#endif
}

int SendWithPidFd(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

struct Registry {
    std::mutex mutex;
    std::unordered_map<pid_t, int> pidfds;  // pid -> pidfd or -1
};

// Never destroyed: detached workers may still use it while the program exits.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

void RegisterChild(pid_t pid) {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(EndAllChildren); });
    int pidfd = OpenPidFd(pid);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.pidfds[pid] = pidfd;
}

bool SignalChildIfLive(pid_t pid, int sig) {
    if (pid <= 0) return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.pidfds.find(pid);
    if (it == r.pidfds.end()) return false;
    // The child itself first, through its pidfd where there is one: if it has
    // been reaped behind our back the send fails and its group is left alone.
    if (it->second >= 0) {
        if (SendWithPidFd(it->second, sig) != 0 && errno != ENOSYS) return false;
    } else if (kill(pid, sig) != 0) {
        return false;
    }
    // Then the rest of the group it leads (unreaped, it keeps the group's id
    // from being handed on).
    kill(-pid, sig);
    return true;
}

bool ChildHasEnded(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // nothing to wait for
    }
    return info.si_pid == pid;
}

int AwaitChildExit(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return -1;
    }
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

void ReleaseChild(pid_t pid) {
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.pidfds.find(pid);
        if (it != r.pidfds.end()) {
            if (it->second >= 0) close(it->second);
            r.pidfds.erase(it);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void EndAllChildren() {
    std::vector<pid_t> pids;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& entry : r.pidfds) pids.push_back(entry.first);
    }
    if (pids.empty()) return;
    for (pid_t pid : pids) SignalChildIfLive(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kTerminateGrace;
    for (pid_t pid : pids) {
        while (!ChildHasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ChildHasEnded(pid)) SignalChildIfLive(pid, SIGKILL);
    }
}

}  // namespace velmora
