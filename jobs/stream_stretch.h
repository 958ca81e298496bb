#pragma once
// The stretch of a song that the page shows first (the close-up of the
// default part), decoded on its own while the song's own decode has not got
// there: a second ffmpeg seeks to it in the source and writes it into a
// private scratch file, whose samples are then read into the peak store and
// the file deleted.  From then on the store answers the page's peaks of that
// stretch of the working WAV until the WAV holds it itself.
//
// A break (the page's Cancel) stops it like any job, and nothing of it is
// left behind: no process, no file.
#include <memory>
#include <string>

#include "common/job_state.h"

namespace velmora {

class PeakStore;

// Decodes [startCs, endCs) of `src` for the working WAV `wav`.  Answers
// whether the worker was started (never for a song that is not a regular
// file: a named pipe, a folder, a device); the page learns that the stretch is there
// from the store (PeakStore::Follow).  Leaves the break flag as it is: the
// stretch belongs to the transcode that runs.
bool LaunchStretchDecode(const JobStatePtr& state, const std::shared_ptr<PeakStore>& peaks,
                         const std::string& programFolder, const std::string& src, const std::string& wav,
                         int startCs, int endCs);

}  // namespace velmora
