#pragma once
// The ringtone upload: one HTTP/1.0 POST whose body is the raw file, with
// the status moving through the percentage of the file that the server's
// side has acknowledged.  It ends with 100 only when every byte has been
// acknowledged and the server's reply says yes (a 2xx status); everything
// else ends with 101 and a sentence that says why (UploadMessage).
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/job_state.h"
#include "common/page_contract.h"  // kUploadDone, kUploadFailed
#include "net/net_options.h"

namespace velmora {

inline constexpr size_t kUploadChunk = 2048;

// How much of the server's reply is read: its head and a small body.  A
// reply that goes on past either is a reply that does not end.
inline constexpr size_t kReplyHeadLimit = 16 * 1024;
inline constexpr size_t kReplyBodyLimit = 16 * 1024;

// What one send is told from outside besides the break flag: a newer send,
// which ends it at once.  Shared between the launch and the worker.
struct UploadControl;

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
    // Set by LaunchUpload; a worker run without it registers itself as the
    // state's current send.
    std::shared_ptr<UploadControl> control;
    // The break flag of the send's own launch (set by LaunchUpload); a
    // worker run without it watches the shared flag.
    std::shared_ptr<std::atomic<bool>> broken;
};

// Bytes that cannot stand in a request line become %XX: space, control
// characters and DEL, which would break or split it, and '#', which would end
// the address there.  Every other byte is kept as given.
std::string EscapeForRequestLine(const std::string& text);

// "/cgi-bin/dte_upload3.cgi?sid=<sid>&ver=300&aff=4"
std::string UploadObject(const std::string& sid);

// The worker's whole run, on the calling thread; ends with m_upStatus 100 or
// 101.  On a failure the reason goes to standard error and to UploadMessage.
void UploadThread(UploadParams job);

// Why the last send of `state` failed, as one sentence for the page
// ("The server refused the ringtone (HTTP 500)."); empty while a send runs
// and after a send that succeeded.
std::string UploadMessage(const JobStatePtr& state);

}  // namespace velmora
