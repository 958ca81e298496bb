#pragma once
// CD drive and track listings and the rip job.
#include <string>

#include "common/job_state.h"

namespace velmora {

std::string GetDrivesInfoText();
std::string GetTracksInfoText(int drive);
bool LaunchRip(const JobStatePtr& state, const std::string& drive, const std::string& track,
               const std::string& wav);

}  // namespace velmora
