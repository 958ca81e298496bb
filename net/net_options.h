#pragma once
// What both network workers share: libcurl handles set up the same way.
#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace velmora {

// How long a worker waits before it gives up on a silent peer.
struct NetTimeouts {
    long connectSeconds = 30;                   // name lookup and connection
    std::chrono::milliseconds stall{60 * 1000};  // no byte moving either way for this long
    // From the moment the whole body has been handed over to the end of the
    // server's reply: a server that takes the body and then says nothing, or
    // keeps talking without end, holds an upload no longer than this.
    std::chrono::milliseconds reply{30 * 1000};
};

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlListPtr = std::unique_ptr<curl_slist, CurlListDeleter>;

// A new easy handle (libcurl initialised once per process), or null.
CurlPtr NewCurl();

// Ends a transfer on which no byte has moved, in either direction, for the
// stall limit: a server that accepts and then goes quiet must not hold a job
// for ever.
class StallWatch {
public:
    explicit StallWatch(std::chrono::milliseconds limit) : m_limit(limit) {}
    bool Stalled() const { return m_stalled; }
    static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds m_limit;
    Clock::time_point m_lastMove = Clock::now();
    curl_off_t m_down = 0, m_up = 0;
    bool m_stalled = false;
};

// Options every transfer of ours uses: no signals (we run on worker
// threads), the connection timeout and the stall watch.
void SetCommonOptions(CURL* c, const NetTimeouts& timeouts, StallWatch* stall);

}  // namespace velmora
