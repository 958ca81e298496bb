#pragma once
// The ringtone upload: one HTTP/1.0 POST whose body is the raw file, with
// the status moving through the percentage of the file that the server's
// side has acknowledged.
#include <cstdint>
#include <functional>
#include <string>

#include "common/job_state.h"
#include "common/page_contract.h"  // kUploadDone, kUploadFailed
#include "net/net_options.h"

namespace velmora {

inline constexpr size_t kUploadChunk = 2048;

struct UploadParams {
    std::string filePath;
    std::string sid;
    std::string userAgent;
    std::string host;  // the service's web server
    int port = 80;
    JobStatePtr state;
    NetTimeouts timeouts;
    // Sees every value the worker stores in m_upStatus, right after the store
    // and on the worker's thread.
    std::function<void(int32_t)> onStatus;
};

// Bytes that cannot stand in a request line become %XX: space, control
// characters and DEL, which would break or split it, and '#', which would end
// the address there.  Every other byte is kept as given.
std::string EscapeForRequestLine(const std::string& text);

// "/cgi-bin/dte_upload3.cgi?sid=<sid>&ver=300&aff=4"
std::string UploadObject(const std::string& sid);

// The worker's whole run, on the calling thread; ends with m_upStatus 100 or 101.
void UploadThread(UploadParams job);

}  // namespace velmora
