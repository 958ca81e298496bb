/*
 * Carries calls to the program, one request and one answer at a time, over a connection that Send
 * opens when there is none. BridgeClients hands out clients by nesting depth, so each Enter needs
 * its Leave, innermost first.
 */
#include "bridge/extension/bridge_client.h"

#include <unistd.h>

#include "bridge/bridge_socket.h"

namespace velmora {

BridgeClient::~BridgeClient() { Disconnect(); }

void BridgeClient::Disconnect() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

bool BridgeClient::Exchange(const DteRow& row, uint16_t flags, const std::vector<Variant>& args,
                            frame::Answer* answer) {
    return Send(row, flags, args) && Receive(answer);
}

bool BridgeClient::Send(const DteRow& row, uint16_t flags, const std::vector<Variant>& args) {
    if (m_fd < 0) m_fd = bridge_socket::Connect(m_socketPath);
    if (m_fd < 0) return false;
    m_out.clear();
    frame::AppendRequest(&m_out, std::string(row.name), flags, args);
    if (!bridge_socket::WriteAll(m_fd, m_out.data(), m_out.size(), -1)) {
        // Part of the frame may be out already, so the stream cannot be reused.
        Disconnect();
        return false;
    }
    return true;
}

bool BridgeClient::Receive(frame::Answer* answer) {
    // The answer is waited for asleep: polling for it would take the
    // processor from the program that is to answer.
    if (m_fd < 0 || !bridge_socket::ReadFrame(m_fd, &m_in) ||
        !frame::DecodeAnswer(reinterpret_cast<const uint8_t*>(m_in.data()) + frame::kHeaderSize,
                             m_in.size() - frame::kHeaderSize, answer)) {
        Disconnect();
        return false;
    }
    return true;
}

BridgeClient& BridgeClients::Enter() {
    // A call nested in another gets index 1 while index 0 waits. Clients are kept after Leave for
    // reuse, and the pointers keep earlier references valid when the vector grows.
    if (m_depth == m_clients.size()) m_clients.push_back(std::make_unique<BridgeClient>(m_socketPath));
    return *m_clients[m_depth++];
}

void BridgeClients::Leave() {
    if (m_depth > 0) --m_depth;
}

}  // namespace velmora
