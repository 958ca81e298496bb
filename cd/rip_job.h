#pragma once
// The rip job: copies one audio track of a drive into a WAV file on a
// worker thread and reports its progress and end through the job state.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cd/akrip.h"
#include "common/job_state.h"
#include "common/page_contract.h"  // RipStatus: kRipDone and the failures

namespace velmora {

// What the rip worker gets from the page.  It reports into m_ripStatus and
// watches the break flag of its own launch (LaunchCountedJob).
struct RipJobParams {
    std::string driveText;
    std::string trackText;
    std::string wavPath;
};

// Where the rip worker reads from, writes its trace lines to and gets its
// read buffer; tests replace the parts they need to observe or break.
struct RipEnvironment {
    std::shared_ptr<CdAudioLibrary> library;  // null: DefaultCdLibrary()
    std::FILE* trace = nullptr;               // null: standard output
    // Zero-filled memory released with std::free; null means out of memory.
    std::function<void*(std::size_t)> allocate;
};

// Starts a detached worker that copies track `track` of drive `drive` into
// the WAV file `wav`; resets m_ripStatus and the break flag first.  Answers
// true when the worker was started.
bool LaunchRip(const JobStatePtr& state, const std::string& drive, const std::string& track,
               const std::string& wav);
bool LaunchRip(const JobStatePtr& state, const std::string& drive, const std::string& track,
               const std::string& wav, RipEnvironment env);

// The worker itself, run on the calling thread.  A failure other than a
// break also says why on standard error.
void RipThread(JobState& state, const RipJobParams& params, RipEnvironment env);

}  // namespace velmora
