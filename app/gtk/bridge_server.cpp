#include "app/gtk/bridge_server.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>

#include "bridge/bridge_call.h"
#include "bridge/bridge_socket.h"
#include "bridge/frame.h"

namespace velmora {

namespace {
// How long an answer may wait for room in the socket before the peer is
// taken for dead (it is blocked reading, so room comes at once normally).
constexpr int kWriteTimeoutMs = 10000;
// A page that makes many calls in a row sends the next one right after its
// answer: the server waits that long for it without going back to the main
// loop, but never keeps the main loop waiting longer than kBurstUs.
constexpr int kSpinUs = 30;
constexpr int kBurstUs = 4000;
}  // namespace

struct BridgeServer::Connection {
    BridgeServer* server = nullptr;
    int fd = -1;
    pid_t pid = 0;
    guint source = 0;
    bool closed = false;
    std::string in;
};

BridgeServer::BridgeServer(IDispatch* external) : m_external(external) {}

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
        int fd = bridge_socket::AcceptPeer(server->m_listenFd, getuid(), &pid, &refused);
        if (fd < 0) {
            if (refused) {
                std::fprintf(stderr, "velmora: refused a bridge connection from another user\n");
                continue;
            }
            break;
        }
        auto conn = std::make_shared<Connection>();
        conn->server = server;
        conn->fd = fd;
        conn->pid = pid;
        conn->source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                     &BridgeServer::OnReadable, conn.get());
        server->m_connections[fd] = conn;
    }
    return G_SOURCE_CONTINUE;
}

gboolean BridgeServer::OnReadable(gint fd, GIOCondition, gpointer data) {
    auto* raw = static_cast<Connection*>(data);
    BridgeServer* server = raw->server;
    auto it = server->m_connections.find(fd);
    if (it == server->m_connections.end()) return G_SOURCE_REMOVE;
    // Keeps the connection alive while a call runs a nested main loop in
    // which the connection may be dropped.
    std::shared_ptr<Connection> conn = it->second;
    if (!server->Serve(conn)) {
        if (!conn->closed) server->Drop(fd);
        return G_SOURCE_REMOVE;
    }
    return conn->closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Reads what is there and answers every complete call.  False when the
// connection is finished (end of stream, an error, a malformed frame).
bool BridgeServer::Serve(const std::shared_ptr<Connection>& conn) {
    const auto burstEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(kBurstUs);
    char buf[64 * 1024];
    bool answered = false;
    for (;;) {
        if (answered) {
            // Another call may follow at once.
            if (std::chrono::steady_clock::now() >= burstEnd || !bridge_socket::SpinForData(conn->fd, kSpinUs))
                return true;
        }
        ssize_t n = read(conn->fd, buf, sizeof buf);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        conn->in.append(buf, static_cast<size_t>(n));
        if (!ServeFrames(conn, &answered)) return false;
        if (conn->in.size() > 0 && !answered) return true;  // a frame still incomplete
    }
}

// Answers every complete call in the connection's buffer.
bool BridgeServer::ServeFrames(const std::shared_ptr<Connection>& conn, bool* answered) {
    for (;;) {
        uint32_t payload = 0;
        auto peek = frame::PeekFrame(reinterpret_cast<const uint8_t*>(conn->in.data()), conn->in.size(), &payload);
        if (peek == frame::Peek::NeedMore) return true;
        if (peek == frame::Peek::Bad) return false;
        frame::Request request;
        bool ok = frame::DecodeRequest(reinterpret_cast<const uint8_t*>(conn->in.data()) + frame::kHeaderSize,
                                       payload, &request);
        conn->in.erase(0, frame::kHeaderSize + payload);
        if (!ok) return false;
        if (!m_external) return false;

        frame::Answer answer = CallExternal(*m_external, request);
        // The call may have run a nested loop in which the program stopped
        // serving or the peer went away.
        if (conn->closed) return false;
        std::string out = frame::EncodeAnswer(answer);
        if (!bridge_socket::WriteAll(conn->fd, out.data(), out.size(), kWriteTimeoutMs)) return false;
        *answered = true;
    }
}

void BridgeServer::Drop(int fd) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    std::shared_ptr<Connection> conn = it->second;
    m_connections.erase(it);
    conn->closed = true;
    if (conn->source) g_source_remove(conn->source);
    conn->source = 0;
    close(conn->fd);
}

}  // namespace velmora
