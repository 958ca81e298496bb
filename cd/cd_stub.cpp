// Placeholder until the CD layer lands.
#include "cd/cd.h"

namespace velmora {

std::string GetDrivesInfoText() { return "ERROR: No drives found"; }
std::string GetTracksInfoText(int) { return "ERROR: Invalid Drive ID"; }
bool LaunchRip(const JobStatePtr&, const std::string&, const std::string&, const std::string&) {
    return false;
}

}  // namespace velmora
