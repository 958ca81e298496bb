#pragma once
// The calling thread, and the threads and processes it starts afterwards,
// on a network of their own: a fresh network namespace with its loopback
// up, left again when the object goes.  Needs root; Ok() is false without.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velmora::testing {

class OwnNetwork {
public:
    OwnNetwork() {
        if (geteuid() != 0) return;
        m_old = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_old < 0 || unshare(CLONE_NEWNET) != 0) return;
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        m_ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
               (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
        if (s >= 0) close(s);
    }
    ~OwnNetwork() {
        if (m_old < 0) return;
        setns(m_old, CLONE_NEWNET);
        close(m_old);
    }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;
    bool Ok() const { return m_ok; }

private:
    int m_old = -1;
    bool m_ok = false;
};

}  // namespace velmora::testing
