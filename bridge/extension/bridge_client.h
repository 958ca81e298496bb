#pragma once
// The web process's end of the program's private socket: one request frame
// out, one answer frame back, on a connection made at the first call and
// made again after any failure.  No WebKit here, so the tests drive it
// against a socket of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/dte_table.h"
#include "bridge/frame.h"
#include "bridge/variant.h"

namespace velmora {

class BridgeClient {
public:
    explicit BridgeClient(std::string socketPath) : m_socketPath(std::move(socketPath)) {}
    ~BridgeClient();
    BridgeClient(const BridgeClient&) = delete;
    BridgeClient& operator=(const BridgeClient&) = delete;

    // One call of `row` with `flags` and `args`, waiting for its answer.
    // False when the program cannot be reached or its answer is broken; the
    // connection is then dropped, and the next call connects again.
    bool Exchange(const DteRow& row, uint16_t flags, const std::vector<Variant>& args, frame::Answer* answer);

    bool Connected() const { return m_fd >= 0; }

private:
    void Disconnect();

    std::string m_socketPath;
    int m_fd = -1;
    std::string m_out;  // reused request buffer
    std::string m_in;   // reused answer buffer
};

}  // namespace velmora
