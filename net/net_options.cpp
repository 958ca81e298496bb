/*
 * Prepares libcurl handles for the workers and ends silent transfers: SetCommonOptions registers
 * OnProgress with the caller's StallWatch, which must outlive the transfer.
 */
#include "net/net_options.h"

#include <mutex>

namespace velmora {

CurlPtr NewCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlPtr(curl_easy_init());
}

int StallWatch::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& w = *static_cast<StallWatch*>(self);
    Clock::time_point now = Clock::now();
    // Any change counts as movement, even a drop, as when a redirect restarts the counters.
    if (dlnow != w.m_down || ulnow != w.m_up) {
        w.m_down = dlnow;
        w.m_up = ulnow;
        w.m_lastMove = now;
        return 0;
    }
    if (now - w.m_lastMove < w.m_limit) return 0;
    w.m_stalled = true;
    return 1;  // ends the transfer
}

void SetCommonOptions(CURL* c, const NetTimeouts& timeouts, StallWatch* stall) {
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &StallWatch::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, stall);
    // Progress calls are off by default; without this the stall watch would never run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace velmora
