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

namespace velmora {

// Status values of the rip job besides the percentage 0 to 100.
enum RipStatus : int32_t {
    kRipDone = 100,
    kRipBadDrive = 201,
    kRipNoHandle = 202,
    kRipNoDisc = 203,
    kRipBadTrack = 204,
    kRipSingleTrack = 205,  // no longer given: a single-track disc is ripped like any other
    kRipDataTrack = 206,
    kRipNoBuffer = 207,
    kRipFileError = 208,  // cannot be created, or (our addition) cannot be written
    kRipReadError = 209,
    kRipBroken = 210,
};

// What the rip worker gets from the page, and the fields it reports into.
struct RipJobParams {
    std::string driveText;
    std::string trackText;
    std::string wavPath;
    JobStatePtr state;  // keeps the two slots below alive
    std::atomic<int32_t>* statusSlot = nullptr;
    std::atomic<bool>* breakFlag = nullptr;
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

// The worker itself, run on the calling thread.
void RipThread(std::unique_ptr<RipJobParams> params, RipEnvironment env);

}  // namespace velmora
