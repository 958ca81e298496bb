#pragma once
// The web process's end of the program's private socket: one request frame
// out, one answer frame back, on a connection made at the first call and
// made again after any failure.  No WebKit here, so the tests drive it
// against a socket of their own.
#include <cstdint>
#include <memory>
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

    // The two halves of Exchange, for a caller that does other work while
    // the program answers: Send writes the call, Fd() becomes readable when
    // the answer comes, and Receive reads it (waiting for the rest of it).
    bool Send(const DteRow& row, uint16_t flags, const std::vector<Variant>& args);
    bool Receive(frame::Answer* answer);
    int Fd() const { return m_fd; }

    bool Connected() const { return m_fd >= 0; }

private:
    void Disconnect();

    std::string m_socketPath;
    int m_fd = -1;
    std::string m_out;  // reused request buffer
    std::string m_in;   // reused answer buffer
};

// The connections of one web process, one per call in flight.  A call made
// while another waits for its answer (the page of a page dialog, whose
// opener waits for the dialog's value in the same process) goes out on a
// connection of its own, so its answer never mixes with the waiting one.
class BridgeClients {
public:
    explicit BridgeClients(std::string socketPath) : m_socketPath(std::move(socketPath)) {}

    // The connection for a call starting now; Leave() when it has its answer.
    BridgeClient& Enter();
    void Leave();
    // Calls in flight.
    size_t Depth() const { return m_depth; }

private:
    std::string m_socketPath;
    std::vector<std::unique_ptr<BridgeClient>> m_clients;
    size_t m_depth = 0;
};

}  // namespace velmora
