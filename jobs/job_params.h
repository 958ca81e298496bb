#pragma once
// The records a launcher fills on the user-interface thread and hands to its
// worker, which owns it from then on.  They hold the page's arguments alone:
// the worker reaches the fields it shares with the window through the job
// state that LaunchJob (common/worker.h) hands it, and holds alive.
#include <cstdint>
#include <memory>
#include <string>

#include "common/new_file.h"

namespace velmora {

// Status m_tsStatus, pid m_transcodePid; while the tool runs the song
// length's field holds the share converted, 0..99 (the waveform job resets
// it when it starts).
struct TranscodeParams {
    std::string inputPath;
    std::string mp3Path;
    std::string wavPath;
    std::string programFolder;
};

// Status m_wfStatus, pid m_waveformPid, the length into m_songLength.
struct WaveformParams {
    std::string wavPath;
    std::string programFolder;
};

// Status m_rtStatus, pid m_transcodePid.
struct RingtoneParams {
    std::string inputPath;
    std::string outputPath;
    int32_t startCs;
    int32_t endCs;
    std::string programFolder;
    int32_t fadeInCs;   // 0: no fade in
    int32_t fadeOutCs;  // 0: no fade out
    // The ringtone's name, taken by the launcher; when it could not be
    // taken (other than for a name already there), `claimError` says why.
    std::unique_ptr<NewFileClaim> claim;
    int claimError;
};

// Status m_norStatus; mp3gain is never recorded in a pid slot.
struct NormalizeParams {
    std::string mp3Path;
    std::string programFolder;
};

}  // namespace velmora
