#include "jobs/child_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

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
    if (it->second >= 0) {
        if (SendWithPidFd(it->second, sig) == 0) return true;
        if (errno != ENOSYS) return false;
    }
    return kill(pid, sig) == 0;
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

namespace {

void DrainAndReap(pid_t pid, int outFd) {
    if (outFd >= 0) {
        char buf[512];
        for (;;) {
            ssize_t n = read(outFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        close(outFd);
    }
    AwaitChildExit(pid);
    ReleaseChild(pid);
}

}  // namespace

void ReapChildInBackground(pid_t pid, int outFd) {
    try {
        std::thread(DrainAndReap, pid, outFd).detach();
    } catch (const std::system_error&) {
        // No thread to spare: stop reading (the child may then fail on its
        // next write) and reap it here rather than leave a zombie.
        close(outFd);
        DrainAndReap(pid, -1);
    }
}

}  // namespace velmora
