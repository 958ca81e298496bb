#pragma once
// Page HTTP requests and the ringtone upload.
//
// Both launches run on the user-interface thread: they reset their job's
// fields in `state`, clear the break flag, build the User-Agent text and start
// a detached worker that holds its own reference to `state`.  They answer
// true when the worker was started; otherwise the status stays 0.
#include <functional>
#include <string>

#include "common/job_state.h"

namespace velmora {

// Shows the "Fatal Error" box with `text` and returns once it has been
// closed.  The request worker calls it on its own thread when no HTTP client
// can be created; the request's status stays 0 until it returns.
using FatalBoxFn = std::function<void(const std::string& text)>;

// GET `url` with the program's User-Agent; the body or an
// "ERROR:XMLHTTP:" text lands in the response, then status 1.
bool LaunchHttpRequest(const JobStatePtr& state, const std::string& url, FatalBoxFn fatalBox);

// POST `file` to the service's web server (VELMORA_SERVER) with `sid`;
// m_upStatus moves through the percentages to 100, or 101 on any failure.
bool LaunchUpload(const JobStatePtr& state, const std::string& file, const std::string& sid);

}  // namespace velmora
