// Placeholder until the HTTP layer lands.
#include "net/net.h"

namespace velmora {

bool LaunchHttpRequest(const JobStatePtr&, const std::string&, FatalBoxFn) { return false; }
bool LaunchUpload(const JobStatePtr&, const std::string&, const std::string&) { return false; }

}  // namespace velmora
