#pragma once
// CD drive and track listings and the rip job.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cd/akrip.h"
#include "common/job_state.h"

namespace velmora {

// The drives' product identifications joined by ":::", or an "ERROR: " text.
std::string GetDrivesInfoText();
std::string GetDrivesInfoText(CdAudioLibrary& library);

// One item per track of the disc in drive `drive` ("DATA" or the length in
// frames) joined by ":::", or an "ERROR: " text.
std::string GetTracksInfoText(int drive);
std::string GetTracksInfoText(CdAudioLibrary& library, int drive);

// The track list of a table of contents; nothing when the table names more
// tracks than it can hold (the caller treats that as an unreadable disc).
std::optional<std::string> DescribeTracks(const TOC& toc);

// Status values of the rip job besides the percentage 0 to 100.
enum RipStatus : int32_t {
    kRipDone = 100,
    kRipBadDrive = 201,
    kRipNoHandle = 202,
    kRipNoDisc = 203,
    kRipBadTrack = 204,
    kRipSingleTrack = 205,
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

// The page's drive or track text as a number: a decimal floating-point
// number (leading blanks, sign, digits, fraction, exponent; the first
// character that does not fit ends it; no digits gives 0) truncated toward
// zero, held to the int range.
int IndexFromText(const std::string& text);

// Writes the 44-byte header of a 44100 Hz, 2-channel, 16-bit PCM WAV file
// with `dataSize` audio bytes at the start of `file`; does nothing without a
// file.  Answers false when the header could not be written.
bool WriteWavHeader(std::FILE* file, uint32_t dataSize);

}  // namespace velmora
