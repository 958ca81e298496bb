#pragma once
// The record a launcher fills on the user-interface thread and hands to its
// worker, which owns it from then on.  The slots point into `state`, which
// the record keeps alive: the window may be gone before the worker ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/job_state.h"
#include "common/new_file.h"

namespace velmora {

struct TranscodeParams {
    std::string inputPath;
    std::string mp3Path;
    std::string wavPath;
    std::atomic<uint32_t>* pidSlot;
    std::atomic<int32_t>* statusSlot;
    std::atomic<bool>* breakFlag;
    JobStatePtr state;
    std::string programFolder;
    // While the tool runs: the share converted, 0..99 (the song length's
    // field, which the waveform job resets when it starts).
    std::atomic<int32_t>* progressSlot;
};

struct WaveformParams {
    std::string wavPath;
    std::atomic<uint32_t>* pidSlot;
    std::atomic<int32_t>* statusSlot;
    std::atomic<bool>* breakFlag;
    std::atomic<int32_t>* songLengthSlot;
    JobStatePtr state;
    std::string programFolder;
};

struct RingtoneParams {
    std::string inputPath;
    std::string outputPath;
    int32_t startCs;
    int32_t endCs;
    std::atomic<uint32_t>* pidSlot;
    std::atomic<int32_t>* statusSlot;
    std::atomic<bool>* breakFlag;
    JobStatePtr state;
    std::string programFolder;
    int32_t fadeInCs;   // 0: no fade in
    int32_t fadeOutCs;  // 0: no fade out
    // The ringtone's name, taken by the launcher; when it could not be
    // taken (other than for a name already there), `claimError` says why.
    std::unique_ptr<NewFileClaim> claim;
    int claimError;
};

struct NormalizeParams {
    std::string mp3Path;
    std::atomic<int32_t>* statusSlot;
    std::atomic<bool>* breakFlag;
    JobStatePtr state;
    std::string programFolder;
};

}  // namespace velmora
