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

// The request's record: the page's address and what the launch adds.  The
// worker publishes into the state it is handed.
struct HttpRequestParams {
    std::string url;
    std::string userAgent;
    uint64_t generation = 0;  // from BeginHttpRequest
    FatalBoxFn fatalBox;
    NetTimeouts timeouts;
    bool clientUnavailable = false;  // behave as if no HTTP client could be created
};

// Starts a new request on `state`: status 0, empty response, and a new
// generation, which makes every older request's result stale.
uint64_t BeginHttpRequest(JobState& state);

// The worker's whole run, on the calling thread: fetch, then publish the
// response and status 1 unless a newer request has begun meanwhile.  A
// request that fails says why on standard error.
void HttpRequestThread(JobState& state, const HttpRequestParams& job);

// What the fetch alone yields: the body or one of the error texts; `*why`
// (when given) gets the reason of a failure, and stays empty otherwise.
std::string FetchForPage(const HttpRequestParams& job, std::string* why = nullptr);

// The charset a Content-Type value declares ("text/html; charset=ISO-8859-1"
// -> "ISO-8859-1"), or empty text.
std::string DeclaredCharset(const std::string& contentType);

// A response body as the page gets it: text in a declared charset other
// than UTF-8 is converted to UTF-8; a body without a declared charset, in
// UTF-8, or in a charset that cannot be converted (unknown, or bytes that
// do not fit it) keeps its bytes, which reach the page losslessly anyway.
std::string DecodeBody(const std::string& body, const std::string& contentType);

}  // namespace velmora
