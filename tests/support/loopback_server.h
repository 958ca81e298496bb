#pragma once
// A small HTTP server on 127.0.0.1 for the network, fault and end-to-end
// tests.  It records every request it receives byte for byte and answers as
// the test tells it to; it can also stay silent, stop reading, reset a
// connection in mid-body, or take the body slowly, a sip at a time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct ReceivedRequest {
    std::string head;  // request line and headers, up to and including the blank line
    std::string body;  // as much of the body as arrived
    std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
    std::string Header(const std::string& name) const;  // value of the first such header
};

struct ServerBehaviour {
    // The raw reply to a request; it may block (the test then holds the reply back).
    std::function<std::string(const ReceivedRequest&)> reply;
    long resetAfterBodyBytes = -1;  // send a reset once this many body bytes arrived
    bool silent = false;            // read the request, then never answer
    bool readNothing = false;       // accept, then never read
    int receiveBuffer = 0;          // SO_RCVBUF for the connections when nonzero
    size_t sip = 0;                 // when nonzero: read this many bytes, then pause
    std::chrono::milliseconds pause{0};
    // After the reply: `trickle` again and again, one byte every few
    // milliseconds, for `trickleFor`; then the connection is closed.
    std::string trickle;
    std::chrono::milliseconds trickleFor{0};
};

// Shorthands for the behaviours the tests use.
ServerBehaviour Replying(std::function<std::string(const ReceivedRequest&)> reply);
ServerBehaviour Silent();
ServerBehaviour ResettingAfter(long bodyBytes, int receiveBuffer);
ServerBehaviour ReadingNothing(int receiveBuffer);
// Reads `sip` bytes, pauses, reads again, through a small receive buffer,
// so that a sender really waits for every sip; answers 200 "OK".
ServerBehaviour Sipping(size_t sip, std::chrono::milliseconds pause);
// Answers `start` and then goes on with `trickle` for `duration`: a reply
// that does not end for as long as a client is willing to wait.
ServerBehaviour Endless(std::string start, std::string trickle, std::chrono::milliseconds duration);

std::string HttpReply(int status, const std::string& reason, const std::string& body,
                      const std::string& extraHeaders = {});

class LoopbackServer {
public:
    explicit LoopbackServer(ServerBehaviour behaviour = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return m_port; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return "http://" + HostPort() + path; }

    int Connections() const { return m_connections.load(); }
    // Bytes read from all connections so far, heads included; safe to ask
    // while requests arrive.
    size_t BytesReceived() const { return m_bytesReceived.load(); }
    std::vector<ReceivedRequest> Requests() const;
    // Waits until `n` requests have been recorded completely (or the
    // connection ended); false if that did not happen within `seconds`.
    bool WaitForRequests(size_t n, int seconds = 20) const;

private:
    void AcceptLoop();
    void Serve(int fd);
    const ReceivedRequest& Record(ReceivedRequest r);

    ServerBehaviour m_behaviour;
    int m_listen = -1;
    int m_stopEvent = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<size_t> m_bytesReceived{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<ReceivedRequest> m_requests;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace velmora::testing
