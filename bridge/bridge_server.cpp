#include "bridge/bridge_server.h"

#include <glib-unix.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge/bridge_call.h"
#include "bridge/bridge_socket.h"
#include "bridge/dte_table.h"
#include "bridge/frame.h"
#include "bridge/waiting_calls.h"

namespace velmora {

namespace {
// Accepting is paused that long when the process is out of descriptors
// (the pending connection would make the socket readable at once again).
constexpr guint kAcceptPauseMs = 200;
}  // namespace

// A connection is held by one side at a time: by the server's thread while
// it waits for a call or answers one there (it is then in the thread's
// epoll set, and only then), by the user-interface thread
// from the moment a call is handed over until the answer is out.  The side
// that gives it away stores `onThread` with release, the side that takes it
// loads it with acquire, so the buffers pass between them whole.
struct BridgeServer::Connection : std::enable_shared_from_this<Connection> {
    BridgeServer* server = nullptr;
    int fd = -1;
    pid_t pid = 0;
    std::atomic<bool> onThread{false};
    bool closing = false;   // the server's thread found it ended or broken
    guint writeSource = 0;  // waiting for room for the answer
    bool closed = false;    // dropped (user-interface thread)
    std::string in;   // received, not yet served
    std::string out;  // answer not yet sent
};

BridgeServer::BridgeServer(IDispatch* external, IAnyThreadDispatch* anyThread, Limits limits)
    : m_external(external), m_anyThread(anyThread), m_limits(limits) {}

BridgeServer::~BridgeServer() { Stop(); }

bool BridgeServer::Start(std::string* error) {
    m_path = bridge_socket::MakePrivateSocketPath(error);
    if (m_path.empty()) return false;
    m_listenFd = bridge_socket::Listen(m_path, error);
    if (m_listenFd < 0) {
        bridge_socket::RemoveSocket(m_path);
        m_path.clear();
        return false;
    }
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = nullptr;
    if (m_epollFd < 0 || m_wakeFd < 0 || epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0) {
        if (error) *error = std::string("cannot wait for calls: ") + std::strerror(errno);
        Stop();
        return false;
    }
    m_stopping.store(false);
    m_thread = std::thread(&BridgeServer::ThreadMain, this);
    m_acceptSource = g_unix_fd_add(m_listenFd, G_IO_IN, &BridgeServer::OnAccept, this);
    return true;
}

void BridgeServer::Stop() {
    if (m_thread.joinable()) {
        m_stopping.store(true);
        const uint64_t one = 1;
        while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_handedMutex);
        if (m_handedSource) g_source_remove(m_handedSource);
        m_handedSource = 0;
        m_handed.clear();
    }
    while (!m_connections.empty()) Drop(m_connections.begin()->first);
    if (m_epollFd >= 0) close(m_epollFd);
    if (m_wakeFd >= 0) close(m_wakeFd);
    m_epollFd = m_wakeFd = -1;
    if (m_acceptSource) g_source_remove(m_acceptSource);
    m_acceptSource = 0;
    if (m_resumeSource) g_source_remove(m_resumeSource);
    m_resumeSource = 0;
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
    bridge_socket::RemoveSocket(m_path);
    m_path.clear();
    m_external = nullptr;
}

std::vector<pid_t> BridgeServer::PeerPids() const {
    std::vector<pid_t> pids;
    for (const auto& [fd, c] : m_connections) pids.push_back(c->pid);
    return pids;
}

gboolean BridgeServer::OnAccept(gint, GIOCondition, gpointer self) {
    auto* server = static_cast<BridgeServer*>(self);
    for (;;) {
        pid_t pid = 0;
        bool refused = false;
        errno = 0;
        int fd = bridge_socket::AcceptPeer(server->m_listenFd, getuid(), &pid, &refused);
        if (fd < 0) {
            if (refused) {
                std::fprintf(stderr, "velmora: refused a bridge connection from another user\n");
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays pending and the socket readable: stop
                // watching it for a moment instead of spinning.
                std::fprintf(stderr, "velmora: out of descriptors; bridge connections wait\n");
                server->m_acceptSource = 0;
                server->m_resumeSource = g_timeout_add(kAcceptPauseMs, &BridgeServer::OnResumeAccept, server);
                return G_SOURCE_REMOVE;
            }
            break;
        }
        if (server->m_connections.size() >= server->m_limits.maxConnections) {
            std::fprintf(stderr, "velmora: too many bridge connections; one refused\n");
            close(fd);
            continue;
        }
        auto conn = std::make_shared<Connection>();
        conn->server = server;
        conn->fd = fd;
        conn->pid = pid;
        server->m_connections[fd] = conn;
        server->WatchRequests(*conn);
    }
    return G_SOURCE_CONTINUE;
}

gboolean BridgeServer::OnResumeAccept(gpointer self) {
    auto* server = static_cast<BridgeServer*>(self);
    server->m_resumeSource = 0;
    if (server->m_listenFd >= 0)
        server->m_acceptSource = g_unix_fd_add(server->m_listenFd, G_IO_IN, &BridgeServer::OnAccept, server);
    return G_SOURCE_REMOVE;
}

void BridgeServer::WatchRequests(Connection& conn) {
    conn.onThread.store(true, std::memory_order_release);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.ptr = &conn;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, conn.fd, &ev) == 0) return;
    conn.onThread.store(false, std::memory_order_relaxed);
    std::fprintf(stderr, "velmora: a bridge connection cannot be watched: %s\n", std::strerror(errno));
    Drop(conn.fd);
}

void BridgeServer::WatchRoom(Connection& conn) {
    conn.writeSource = g_unix_fd_add(conn.fd, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
                                     &BridgeServer::OnWritable, &conn);
}

std::shared_ptr<BridgeServer::Connection> BridgeServer::Find(int fd) {
    auto it = m_connections.find(fd);
    return it == m_connections.end() ? nullptr : it->second;
}

void BridgeServer::ThreadMain() {
    epoll_event events[16];
    while (!m_stopping.load()) {
        const int n = epoll_wait(m_epollFd, events, 16, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "velmora: the bridge stops waiting for calls: %s\n", std::strerror(errno));
            return;
        }
        for (int i = 0; i < n; ++i) {
            auto* conn = static_cast<Connection*>(events[i].data.ptr);
            if (!conn || !conn->onThread.load(std::memory_order_acquire)) continue;  // the wake-up
            if (ServeOnThread(*conn)) continue;  // it waits here for its next call
            epoll_ctl(m_epollFd, EPOLL_CTL_DEL, conn->fd, nullptr);
            HandOver(*conn);
        }
    }
}

// Answers the calls that any thread may answer, as long as the calls come
// and their answers go out at once.  True when the connection waits for its
// next call here; false when it goes to the main loop: a call for the
// user-interface thread (left unread in `in`), an answer the socket does
// not take yet, or an ended or broken connection (`closing`).
bool BridgeServer::ServeOnThread(Connection& conn) {
    char buf[16 * 1024];
    for (;;) {
        if (conn.in.size() >= frame::kHeaderSize) {
            uint32_t announced = 0;
            for (int i = 0; i < 4; ++i)
                announced |= static_cast<uint32_t>(static_cast<uint8_t>(conn.in[static_cast<size_t>(i)])) << (8 * i);
            if (announced > m_limits.maxRequestBytes) {
                conn.closing = true;
                return false;
            }
        }
        uint32_t payload = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(conn.in.data());
        const frame::Peek peek = frame::PeekFrame(data, conn.in.size(), &payload);
        if (peek == frame::Peek::Bad) {
            conn.closing = true;
            return false;
        }
        if (peek == frame::Peek::Ready) {
            if (!m_anyThread) return false;
            frame::Request request;
            if (!frame::DecodeRequest(data + frame::kHeaderSize, payload, &request)) {
                conn.closing = true;
                return false;
            }
            request.flags &= static_cast<uint16_t>(~frame::kCallerBlocked);
            frame::Answer answer;
            if (!CallExternalOnAnyThread(*m_anyThread, request, &answer)) return false;
            conn.in.erase(0, frame::kHeaderSize + payload);
            conn.out = frame::EncodeAnswer(answer);
            if (!Flush(conn)) {
                conn.closing = true;
                return false;
            }
            if (!conn.out.empty()) return false;
            // The page waits for this answer before its next call: nothing
            // more is there to read yet.
            if (conn.in.empty()) return true;
            continue;
        }
        const ssize_t n = read(conn.fd, buf, sizeof buf);
        if (n > 0) {
            conn.in.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        conn.closing = true;  // the end of the stream, or an error
        return false;
    }
}

void BridgeServer::HandOver(Connection& conn) {
    conn.onThread.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_handedMutex);
    m_handed.push_back(conn.shared_from_this());
    if (!m_handedSource) m_handedSource = g_idle_add_full(G_PRIORITY_DEFAULT, &BridgeServer::OnHandedOver, this, nullptr);
}

// One handed-over connection per dispatch: a call may run a nested main
// loop, in which the others are served from a source of their own.
gboolean BridgeServer::OnHandedOver(gpointer self) {
    auto* server = static_cast<BridgeServer*>(self);
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(server->m_handedMutex);
        server->m_handedSource = 0;
        if (server->m_handed.empty()) return G_SOURCE_REMOVE;
        conn = std::move(server->m_handed.front());
        server->m_handed.pop_front();
        if (!server->m_handed.empty())
            server->m_handedSource = g_idle_add_full(G_PRIORITY_DEFAULT, &BridgeServer::OnHandedOver, server, nullptr);
    }
    if (conn->closed || conn->onThread.load(std::memory_order_acquire)) return G_SOURCE_REMOVE;
    if (conn->closing) {
        server->Drop(conn->fd);
        return G_SOURCE_REMOVE;
    }
    if (!conn->out.empty()) {
        server->WatchRoom(*conn);
        return G_SOURCE_REMOVE;
    }
    // The call runs here, on the user-interface thread; it may run a nested
    // main loop in which the connection is dropped or the server stopped.
    const Step step = server->ServeFrames(conn);
    if (conn->closed) return G_SOURCE_REMOVE;
    switch (step) {
    case Step::Close: server->Drop(conn->fd); break;
    case Step::WaitForRoom: server->WatchRoom(*conn); break;
    case Step::Continue: server->WatchRequests(*conn); break;
    }
    return G_SOURCE_REMOVE;
}

gboolean BridgeServer::OnWritable(gint fd, GIOCondition, gpointer data) {
    BridgeServer* server = static_cast<Connection*>(data)->server;
    std::shared_ptr<Connection> conn = server->Find(fd);
    if (!conn) return G_SOURCE_REMOVE;
    if (!Flush(*conn)) {
        server->Drop(fd);
        return G_SOURCE_REMOVE;
    }
    if (!conn->out.empty()) return G_SOURCE_CONTINUE;
    // The answer is out: serve what came meanwhile, then wait for calls again.
    switch (server->ServeFrames(conn)) {
    case Step::Close:
        if (!conn->closed) server->Drop(fd);
        return G_SOURCE_REMOVE;
    case Step::WaitForRoom: return G_SOURCE_CONTINUE;
    case Step::Continue: break;
    }
    if (conn->closed) return G_SOURCE_REMOVE;
    conn->writeSource = 0;
    server->WatchRequests(*conn);
    return G_SOURCE_REMOVE;
}

// Answers the complete calls in the connection's buffer, one at a time: the
// next is read only when the peer has taken the answer to the last.
BridgeServer::Step BridgeServer::ServeFrames(const std::shared_ptr<Connection>& conn) {
    while (conn->out.empty()) {
        if (conn->in.size() >= frame::kHeaderSize) {
            // A frame larger than any call needs is not buffered.
            uint32_t announced = 0;
            for (int i = 0; i < 4; ++i) announced |= static_cast<uint32_t>(static_cast<uint8_t>(conn->in[i])) << (8 * i);
            if (announced > m_limits.maxRequestBytes) return Step::Close;
        }
        uint32_t payload = 0;
        auto peek = frame::PeekFrame(reinterpret_cast<const uint8_t*>(conn->in.data()), conn->in.size(), &payload);
        if (peek == frame::Peek::NeedMore) return Step::Continue;
        if (peek == frame::Peek::Bad) return Step::Close;
        frame::Request request;
        bool ok = frame::DecodeRequest(reinterpret_cast<const uint8_t*>(conn->in.data()) + frame::kHeaderSize,
                                       payload, &request);
        conn->in.erase(0, frame::kHeaderSize + payload);
        if (!ok || !m_external) return Step::Close;

        // A call whose page waits with its main loop turning (a page dialog,
        // a message box, the song chooser) does not hold its web process up.
        const DteRow* row = DteRowById(DteIdByName(request.name));
        const bool blocking = !(row && CallerRunsWhileItWaits(*row)) || (request.flags & frame::kCallerBlocked);
        request.flags &= static_cast<uint16_t>(~frame::kCallerBlocked);
        if (blocking) ++s_blockingCalls;
        frame::Answer answer = CallExternal(*m_external, request);
        if (blocking) --s_blockingCalls;
        // The call may have run a nested loop in which the program stopped
        // serving or the peer went away.
        if (conn->closed) return Step::Close;
        conn->out = frame::EncodeAnswer(answer);
        if (!Flush(*conn)) return Step::Close;
    }
    return Step::WaitForRoom;
}

// Sends as much of the pending answer as the socket takes now; never waits.
bool BridgeServer::Flush(Connection& conn) {
    size_t sent = 0;
    while (sent < conn.out.size()) {
        ssize_t n = send(conn.fd, conn.out.data() + sent, conn.out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    conn.out.erase(0, sent);
    return true;
}

void BridgeServer::Drop(int fd) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    std::shared_ptr<Connection> conn = it->second;
    m_connections.erase(it);
    conn->closed = true;
    if (conn->writeSource) g_source_remove(conn->writeSource);
    conn->writeSource = 0;
    if (m_epollFd >= 0) epoll_ctl(m_epollFd, EPOLL_CTL_DEL, conn->fd, nullptr);
    close(conn->fd);
}

}  // namespace velmora
