#pragma once
// Page HTTP requests and the ringtone upload.
#include <functional>
#include <string>

#include "common/job_state.h"

namespace velmora {

// Shows the "Fatal Error" box on the user-interface thread; the network
// worker calls it when no HTTP client can be created.
using FatalBoxFn = std::function<void(const std::string& text)>;

bool LaunchHttpRequest(const JobStatePtr& state, const std::string& url, FatalBoxFn fatalBox);
bool LaunchUpload(const JobStatePtr& state, const std::string& file, const std::string& sid);

}  // namespace velmora
