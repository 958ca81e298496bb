#pragma once
// The working WAV of a song, decoded by ffmpeg: in one run, or, for a long
// MP3 song on a machine with two cores or more, in two runs side by side,
// each decoding one half.  The second half's samples are then put behind
// the first half's in the WAV, which ends up holding the very samples one
// run gives.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "jobs/tool_commands.h"
#include "jobs/tool_runner.h"

namespace velmora {

// Songs at least this long (in hundredths of a second) are decoded in
// halves; shorter ones are done about as soon as a second ffmpeg has
// started.
inline constexpr int64_t kHalvesFromCs = 10 * 60 * 100;

// Whether the WAV that ffmpeg wrote holds, by its own header and by its
// size, what ffmpeg reported it decoded.
bool WavWritten(const std::string& wav, const ConversionProgress& report);

struct WavDecode {
    // Stopped when a break ended it; otherwise the run that failed, if one did.
    ToolResult result;
    // The report of the run that failed, else of the run that read the song
    // from its start (its length, its last message).
    ConversionProgress progress;
    bool whole = false;   // the WAV holds the song whole, by its header and its size
    bool halves = false;  // it was decoded in two halves
    int joinError = 0;    // errno when the second half could not be put into the WAV
};

// Each chunk of output of the run that reads the song from its start, with
// the song's length in hundredths (0 while unknown) and the share of it
// decoded so far by every run (0..99).  An MP3's length comes from its
// frames, before ffmpeg has started (with an empty chunk); another song's
// as ffmpeg reports it.
using DecodeOutput = std::function<void(std::string_view chunk, int64_t lengthCs, int32_t percent)>;

// Decodes `src` into the working WAV `wav`.  While it runs, `*pidSlot`
// holds the run that reads from the song's start; a break, or that run
// ending otherwise than well, ends the other half too.  The second half's
// samples go through a private file in the running copy's working folder,
// removed whatever happens.  A break leaves the WAV as the runs left it.
WavDecode DecodeWorkingWav(const std::string& programFolder, const std::string& src, const std::string& wav,
                           std::atomic<uint32_t>* pidSlot, const std::atomic<bool>& breakFlag,
                           const DecodeOutput& onOutput);

// Puts the bare samples of `pcm` behind the samples of the whole WAV `wav`
// and makes its header say so; the header is written first, so a reader
// that follows the WAV as it grows sees the frames present.  0, or errno.
int AppendSamplesToWav(const std::string& wav, const std::string& pcm);

}  // namespace velmora
