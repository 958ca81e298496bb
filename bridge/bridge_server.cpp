#include "bridge/bridge_server.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>

#include "bridge/bridge_call.h"
#include "bridge/bridge_socket.h"
#include "bridge/dte_table.h"
#include "bridge/frame.h"

namespace velmora {

namespace {
// A page that makes many calls in a row often has the next one sent before
// the answer's send has returned here: such a call is served at once,
// without a turn of the main loop, but the main loop never waits longer
// than kBurstUs.  The server does not spin for a call not yet there: the
// processor it would hold is the one the page needs to make that call
// (on two cores that costs more than the main loop's wake-up).
constexpr int kBurstUs = 4000;
// Accepting is paused that long when the process is out of descriptors
// (the pending connection would make the socket readable at once again).
constexpr guint kAcceptPauseMs = 200;
}  // namespace

struct BridgeServer::Connection {
    BridgeServer* server = nullptr;
    int fd = -1;
    pid_t pid = 0;
    guint source = 0;       // waiting for requests
    guint writeSource = 0;  // waiting for room for the answer
    bool closed = false;
    std::string in;   // received, not yet served
    std::string out;  // answer not yet sent
};

BridgeServer::BridgeServer(IDispatch* external, Limits limits) : m_external(external), m_limits(limits) {}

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
    m_acceptSource = g_unix_fd_add(m_listenFd, G_IO_IN, &BridgeServer::OnAccept, this);
    return true;
}

void BridgeServer::Stop() {
    while (!m_connections.empty()) Drop(m_connections.begin()->first);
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
    conn.source = g_unix_fd_add(conn.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                &BridgeServer::OnReadable, &conn);
}

void BridgeServer::WatchRoom(Connection& conn) {
    conn.writeSource = g_unix_fd_add(conn.fd, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
                                     &BridgeServer::OnWritable, &conn);
}

std::shared_ptr<BridgeServer::Connection> BridgeServer::Find(int fd) {
    auto it = m_connections.find(fd);
    return it == m_connections.end() ? nullptr : it->second;
}

gboolean BridgeServer::OnReadable(gint fd, GIOCondition, gpointer data) {
    BridgeServer* server = static_cast<Connection*>(data)->server;
    // Keeps the connection alive while a call runs a nested main loop in
    // which the connection may be dropped.
    std::shared_ptr<Connection> conn = server->Find(fd);
    if (!conn) return G_SOURCE_REMOVE;
    switch (server->Serve(conn)) {
    case Step::Close:
        if (!conn->closed) server->Drop(fd);
        return G_SOURCE_REMOVE;
    case Step::WaitForRoom:
        // Requests wait until the peer has taken its answer.
        conn->source = 0;
        server->WatchRoom(*conn);
        return G_SOURCE_REMOVE;
    case Step::Continue: break;
    }
    return conn->closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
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
    // The answer is out: serve what came meanwhile, then listen again.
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

// Reads what is there and answers every complete call.
BridgeServer::Step BridgeServer::Serve(const std::shared_ptr<Connection>& conn) {
    const auto burstEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(kBurstUs);
    char buf[64 * 1024];
    bool answered = false;
    for (;;) {
        // Another call may be there already; the socket does not block, so
        // a read finds out (EAGAIN: back to the main loop).
        if (answered && std::chrono::steady_clock::now() >= burstEnd) return Step::Continue;
        ssize_t n = read(conn->fd, buf, sizeof buf);
        if (n == 0) return Step::Close;
        if (n < 0) return errno == EAGAIN || errno == EINTR ? Step::Continue : Step::Close;
        conn->in.append(buf, static_cast<size_t>(n));
        const size_t before = conn->in.size();
        Step step = ServeFrames(conn);
        if (step != Step::Continue) return step;
        answered = conn->in.size() < before;
        if (!answered) return Step::Continue;  // a frame still incomplete
    }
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

        const DteRow* row = DteRowById(DteIdByName(request.name));
        const bool blocking = !(row && row->opensPageDialog) || (request.flags & frame::kCallerBlocked);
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
    if (conn->source) g_source_remove(conn->source);
    if (conn->writeSource) g_source_remove(conn->writeSource);
    conn->source = conn->writeSource = 0;
    close(conn->fd);
}

}  // namespace velmora
