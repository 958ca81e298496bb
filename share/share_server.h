#pragma once
// A small HTTP server that hands one file to a phone on the same network:
// "http://<address>:<port>/<token>/<file name>", where the token is 128
// random bits written in hex.  GET and HEAD of exactly that address give the
// file (byte ranges too), as an attachment with its format's MIME type;
// every other address answers 404 and other methods 405.  The file is read
// once, when sharing starts, so later changes to the name on disk do not
// reach the phone.  Only a file this copy of the program recorded as its own
// (common/shareable_files.h) is shared.
//
// Anything on the network can reach the port, so the server answers from
// the request's head alone: method, address and token are decided before
// any body, and a request with a body is refused.  Each connection carries
// one request and is closed after its answer, or when it stays idle too
// long; connections are bounded in all and per address; ranges are merged
// and bounded, so an answer never holds much more than the file.
//
// The server runs on the main context of the thread that starts it (in the
// program, the window's main loop) and must be used from that thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "share/local_networks.h"

namespace velmora {

// How much of the program one connection, or the network as a whole, may
// take.
struct ShareLimits {
    // From the connection's start until the request's head is in.
    std::chrono::milliseconds requestTimeout{5000};
    // While an answer is written: the longest time without a byte taken.
    std::chrono::milliseconds idleTimeout{30000};
    // Connections open at once (more wait in the listening queue), and
    // from one address (more are answered 503 and closed).
    int maxConnections = 64;
    int maxPerAddress = 8;
    // Connections the system keeps waiting for the server to take them.
    int backlog = 256;
    // Parts of one answer with ranges, once merged; more give the whole file.
    int maxRanges = 16;
};

class ShareServer {
public:
    struct Link {
        NetworkAddress where;
        int port = 0;
        std::string url;
    };
    // Why sharing ended.
    enum class End { None, Stopped, TimeUp };

    static constexpr std::chrono::milliseconds kLifetime{10 * 60 * 1000};
    // The largest file handed out (far above any ringtone).
    static constexpr int64_t kMaxFileSize = 64 << 20;

    // Reads `path` (a regular file of this user, not through a link, that
    // IsShareableFile finds recorded unchanged) and
    // starts listening on each of `addresses` at a random port.  nullptr and
    // a sentence in `error` when it cannot.
    static std::unique_ptr<ShareServer> Start(const std::string& path, const std::vector<NetworkAddress>& addresses,
                                              std::string* error,
                                              std::chrono::milliseconds lifetime = kLifetime,
                                              const ShareLimits& limits = ShareLimits());
    ~ShareServer();
    ShareServer(const ShareServer&) = delete;
    ShareServer& operator=(const ShareServer&) = delete;

    // Closes the port and every connection; the links stop working at once.
    void Stop(End why = End::Stopped);

    bool Running() const { return m_end == End::None; }
    End Ended() const { return m_end; }
    const std::string& Path() const { return m_path; }
    const std::string& FileName() const { return m_fileName; }
    const std::vector<Link>& Links() const { return m_links; }
    // Time left before it stops by itself (0 once stopped).
    std::chrono::milliseconds Left() const;
    // The addresses that fetched the whole file, once for each time one
    // was given every byte of it (in one answer or in ranges), in the order
    // the fetches completed.
    const std::vector<std::string>& Downloads() const { return m_downloads; }
    // The connections open now, and every byte read from the network.
    int Connections() const;
    uint64_t BytesRead() const;

    struct Impl;

private:
    ShareServer() = default;

    std::string m_path;
    std::string m_fileName;
    std::vector<Link> m_links;
    std::vector<std::string> m_downloads;
    std::chrono::steady_clock::time_point m_deadline;
    End m_end = End::None;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace velmora
