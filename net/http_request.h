#pragma once
// The page request job: one HTTP GET whose body (or an error text) becomes
// the page's response.
#include <cstdint>
#include <string>

#include "common/job_state.h"
#include "net/net.h"
#include "net/net_options.h"

namespace velmora {

inline constexpr const char* kXhCreateError = "ERROR:XMLHTTP:CoCreateInstance";
inline constexpr const char* kXhOpenError = "ERROR:XMLHTTP:Open";
inline constexpr const char* kXhSendError = "ERROR:XMLHTTP:Send Exception";

// The box shown when no HTTP client can be created.
inline constexpr const char* kFatalBoxText =
    "Cannot initialize XMLHTTP Transporter.\n"
    "\n"
    "In order to use Velmora you must have MSXML installed       \n"
    "on your computer.";
inline constexpr const char* kFatalBoxCaption = "Fatal Error";
inline constexpr int kFatalBoxStyle = 0x10;  // error icon, one OK button

struct HttpRequestParams {
    std::string url;
    std::string userAgent;
    JobStatePtr state;
    uint64_t generation = 0;  // from BeginHttpRequest
    FatalBoxFn fatalBox;
    NetTimeouts timeouts;
    bool clientUnavailable = false;  // behave as if no HTTP client could be created
};

// Starts a new request on `state`: status 0, empty response, and a new
// generation, which makes every older request's result stale.
uint64_t BeginHttpRequest(JobState& state);

// The worker's whole run, on the calling thread: fetch, then publish the
// response and status 1 unless a newer request has begun meanwhile.
void HttpRequestThread(HttpRequestParams job);

// What the fetch alone yields: the body or one of the error texts.
std::string FetchForPage(const HttpRequestParams& job);

}  // namespace velmora
