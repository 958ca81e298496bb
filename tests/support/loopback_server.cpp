/*
 * Runs an HTTP server on the loopback interface whose answers, pauses and failures come from one
 * ServerBehaviour. The constructor binds, listens and starts the accept thread, which gives each
 * accepted connection its own thread in Serve. Serve gathers head and body, files them through
 * Record, then replies, stays silent or resets. Waits for the network also watch one eventfd; the
 * destructor writes to it once and nothing reads it back, so it stays readable and wakes all the
 * threads. The request list is shared with the test under the mutex, while the two counters are
 * atomic.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velmora::testing {

namespace {

// The loopback server must be reached directly, never through a proxy that
// the environment may name.
const bool kProxiesCleared = [] {
    // Done while the constant is initialised, so a test gets it by linking this file and has
    // nothing to call.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY"})
        unsetenv(name);
    return true;
}();

// Waits for `fd` to become readable; false when the server is stopping.
bool WaitReadable(int fd, int stopEvent) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopEvent, POLLIN, 0}};
    while (true) {
        int r = poll(fds, 2, -1);
        // A signal that interrupts poll only starts the wait again.
        if (r < 0) continue;
        // Tested first, so stopping wins even when data is waiting too.
        if (fds[1].revents) return false;
        // Hang-up and error bits count as readable as well; the recv that follows then reports the
        // end.
        if (fds[0].revents) return true;
    }
}

// A request without the header counts as having no body, so it is complete at its blank line.
long ContentLength(const ReceivedRequest& r) {
    std::string v = r.Header("Content-Length");
    return v.empty() ? 0 : std::strtol(v.c_str(), nullptr, 10);
}

void SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
        // that has gone into an error return instead of a SIGPIPE that would end the test program.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

void Reset(int fd) {
    // Lingering for zero seconds makes close drop unsent data and send a reset rather than an
    // orderly end.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

}  // namespace

std::string ReceivedRequest::Header(const std::string& name) const {
    // Starts at the end of the request line, so that line is never taken for a header.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
        size_t start = pos + 2;
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) break;
        std::string line = head.substr(start, end - start);
        size_t colon = line.find(':');
        // The colon must sit right after the name, so a longer header that merely begins with it
        // does not match: for "Content-Length" it has to be at index 14.
        if (colon != std::string::npos && colon == name.size() &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            size_t v = line.find_first_not_of(' ', colon + 1);
            return v == std::string::npos ? std::string() : line.substr(v);
        }
        pos = end;
    }
    return {};
}

ServerBehaviour Replying(std::function<std::string(const ReceivedRequest&)> reply) {
    ServerBehaviour b;
    b.reply = std::move(reply);
    return b;
}

ServerBehaviour Silent() {
    ServerBehaviour b;
    b.silent = true;
    return b;
}

// With `bodyBytes` 0 the reset comes as soon as the head is complete; a negative value turns it
// off.
ServerBehaviour ResettingAfter(long bodyBytes, int receiveBuffer) {
    ServerBehaviour b;
    b.resetAfterBodyBytes = bodyBytes;
    b.receiveBuffer = receiveBuffer;
    return b;
}

ServerBehaviour ReadingNothing(int receiveBuffer) {
    ServerBehaviour b;
    b.readNothing = true;
    b.receiveBuffer = receiveBuffer;
    return b;
}

ServerBehaviour Sipping(size_t sip, std::chrono::milliseconds pause) {
    ServerBehaviour b;
    b.reply = [](const ReceivedRequest&) { return HttpReply(200, "OK", "OK"); };
    b.receiveBuffer = 16384;
    b.sip = sip;
    b.pause = pause;
    return b;
}

ServerBehaviour Endless(std::string start, std::string trickle, std::chrono::milliseconds duration) {
    ServerBehaviour b;
    b.reply = [start = std::move(start)](const ReceivedRequest&) { return start; };
    b.trickle = std::move(trickle);
    b.trickleFor = duration;
    return b;
}

// Each line in `extraHeaders` must bring its own "\r\n", because only the blank line is added
// after them.
std::string HttpReply(int status, const std::string& reason, const std::string& body,
                      const std::string& extraHeaders) {
    return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

LoopbackServer::LoopbackServer(ServerBehaviour behaviour) : m_behaviour(std::move(behaviour)) {
    if (!m_behaviour.reply) m_behaviour.reply = [](const ReceivedRequest&) { return HttpReply(200, "OK", "ok"); };
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stopEvent = eventfd(0, EFD_CLOEXEC);
    // The port stays 0, so the kernel picks a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Set before listening, so that the connections start with the small
    // window instead of shrinking one already offered.
    if (m_listen >= 0 && m_behaviour.receiveBuffer > 0)
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &m_behaviour.receiveBuffer, sizeof(int));
    if (m_listen < 0 || m_stopEvent < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    m_port = ntohs(a.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    uint64_t one = 1;
    (void)!write(m_stopEvent, &one, sizeof one);
    // Joined first, because the accept thread is what adds to m_threads. A reply function that
    // still blocks holds up the joins after it, so a test must release it before the server goes.
    m_acceptThread.join();
    for (auto& t : m_threads) t.join();
    close(m_listen);
    close(m_stopEvent);
}

void LoopbackServer::AcceptLoop() {
    while (WaitReadable(m_listen, m_stopEvent)) {
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        if (m_behaviour.receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_behaviour.receiveBuffer, sizeof(int));
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void LoopbackServer::Serve(int fd) {
    ReceivedRequest r;
    if (m_behaviour.readNothing) {
        // The stop event fills both places, which makes this a plain wait for the stop.
        WaitReadable(m_stopEvent, m_stopEvent);  // until the server stops
        close(fd);
        return;
    }
    char buf[65536];
    bool headDone = false;
    long length = 0;
    size_t sipped = 0;  // bytes of the current sip
    while (!headDone || static_cast<long>(r.body.size()) < length) {
        if (!WaitReadable(fd, m_stopEvent)) break;
        // Never reads past the current sip, so the count meets it exactly: with a sip of 1000 and
        // 600 bytes in, the next recv asks for at most 400.
        const size_t want = m_behaviour.sip ? std::min(sizeof buf, m_behaviour.sip - sipped) : sizeof buf;
        ssize_t n = recv(fd, buf, want, 0);
        if (n <= 0) break;
        m_bytesReceived += static_cast<size_t>(n);
        if (m_behaviour.sip && (sipped += static_cast<size_t>(n)) == m_behaviour.sip) {
            sipped = 0;
            std::this_thread::sleep_for(m_behaviour.pause);
        }
        if (headDone) {
            r.body.append(buf, static_cast<size_t>(n));
        } else {
            r.head.append(buf, static_cast<size_t>(n));
            // Searches the whole head so far, since the blank line may be split between two reads.
            size_t end = r.head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            headDone = true;
            length = ContentLength(r);
            r.body.reserve(static_cast<size_t>(std::max(0L, length)));
            // Body bytes that came along with the head are copied before the head is cut. With 120
            // bytes in and `end` at 96, the head keeps 100 and the body starts with 20.
            r.body.assign(r.head, end + 4);
            r.head.resize(end + 4);
        }
        if (m_behaviour.resetAfterBodyBytes >= 0 &&
            static_cast<long>(r.body.size()) >= m_behaviour.resetAfterBodyBytes) {
            // Recorded before the reset, so a test that sees the connection fail can already find
            // the request.
            Record(std::move(r));
            Reset(fd);
            return;
        }
    }
    // Worked out before `r` is moved away. A request cut short is still recorded but gets no
    // reply.
    bool complete = headDone && static_cast<long>(r.body.size()) >= length;
    // Recorded before the reply is made: a test may hold the reply back
    // while it looks at what arrived.
    const ReceivedRequest& recorded = Record(std::move(r));
    if (complete && m_behaviour.silent) {
        WaitReadable(m_stopEvent, m_stopEvent);
    } else if (complete) {
        SendAll(fd, m_behaviour.reply(recorded));
        const auto end = std::chrono::steady_clock::now() + m_behaviour.trickleFor;
        for (size_t i = 0; !m_behaviour.trickle.empty() && std::chrono::steady_clock::now() < end; ++i) {
            if (send(fd, &m_behaviour.trickle[i % m_behaviour.trickle.size()], 1, MSG_NOSIGNAL) != 1) break;
            pollfd stop{m_stopEvent, POLLIN, 0};
            // This 5 ms wait on the stop event both spaces the bytes and lets the destructor cut
            // the trickle short.
            if (poll(&stop, 1, 5) > 0) break;
        }
    }
    close(fd);
}

const ReceivedRequest& LoopbackServer::Record(ReceivedRequest r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(std::move(r));
    m_changed.notify_all();
    return m_requests.back();  // a deque keeps it in place; nobody changes it again
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

bool LoopbackServer::WaitForRequests(size_t n, int seconds) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is also checked before waiting, so requests already recorded count at once.
    return m_changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_requests.size() >= n; });
}

int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Bound but never listening, so the kernel assigns a port number that is read back before the
    // socket closes.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

}  // namespace velmora::testing
