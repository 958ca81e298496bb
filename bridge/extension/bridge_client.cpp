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
    if (m_fd < 0) m_fd = bridge_socket::Connect(m_socketPath);
    if (m_fd < 0) return false;
    m_out.clear();
    frame::AppendRequest(&m_out, std::string(row.name), flags, args);
    // The answer is waited for asleep: polling for it would take the
    // processor from the program that is to answer.
    if (!bridge_socket::WriteAll(m_fd, m_out.data(), m_out.size(), -1) || !bridge_socket::ReadFrame(m_fd, &m_in) ||
        !frame::DecodeAnswer(reinterpret_cast<const uint8_t*>(m_in.data()) + frame::kHeaderSize,
                             m_in.size() - frame::kHeaderSize, answer)) {
        Disconnect();
        return false;
    }
    return true;
}

}  // namespace velmora
