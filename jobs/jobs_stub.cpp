// Placeholder until the tool runner lands: no job can be started yet.
#include "jobs/jobs.h"

namespace velmora {

bool LaunchTranscode(const JobStatePtr&, const std::string&, const std::string&, const std::string&,
                     const std::string&) { return false; }
bool LaunchWaveforms(const JobStatePtr&, const std::string&, const std::string&) { return false; }
bool LaunchRingtone(const JobStatePtr&, const std::string&, const std::string&, const std::string&,
                    int, int) { return false; }
bool LaunchNormalize(const JobStatePtr&, const std::string&, const std::string&) { return false; }
void EndRecordedChildren(JobState&) {}

}  // namespace velmora
