#pragma once
// The four tool jobs.  Each launch resets its fields in `state`, clears the
// break flag and starts a worker (common/worker.h) that holds its own
// reference to `state`; it answers true when the worker was started.  The
// tools are "<programFolder>/res/ffmpeg", "res/mp3gain" and "res/ondula";
// the temp folder is the running copy's working folder (TempFolder()).
//
// The transcode writes only the WAV when `mp3` is empty.  While it runs
// (m_tsStatus 0) m_songLength holds the share of the song converted so far,
// in percent (0..99), and 100 once it has succeeded; the waveform launch
// sets it back to 0 before it becomes the length.
//
// The ringtone launch takes the name `out` first and answers false, starting
// nothing, when a file (or link) of that name exists, unless `out` lies in
// the running copy's own working folder.  The cut is made in the working
// folder and put at `out` once whole; a failed cut leaves nothing there.
// The normalize job works on a private copy of a file outside the working
// folder and replaces the file with it once all three runs succeeded.
//
// The ringtone fades in over `fadeIn` and out over `fadeOut` hundredths of a
// second from the segment's ends; 0 is no fade.
#include <string>

#include "common/job_state.h"
#include "common/page_contract.h"

namespace velmora {

// Why a job failed, as JobState::Failure() gives it to the page:
// "<cause>:::<path>", the path being the folder, song, tool or name that the
// cause is about.  Empty while the job runs, after a success and after a
// break.  The causes are declared with what the pages share
// (common/page_contract.h).

bool LaunchTranscode(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& src, const std::string& mp3, const std::string& wav);
// A head start for a song given on the command line: its working WAV is
// decoded at once, before any page asks.  The next LaunchTranscode of that
// song (no MP3, the WAV in the working folder) takes the run over and
// answers as if it had started it; a launch for anything else stops it.
// False when nothing was started.
bool StartTranscodeHeadStart(const JobStatePtr& state, const std::string& programFolder,
                             const std::string& src);
bool LaunchWaveforms(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& wav);
bool LaunchRingtone(const JobStatePtr& state, const std::string& programFolder,
                    const std::string& src, const std::string& out, int start, int end,
                    int fadeIn = 0, int fadeOut = 0);
bool LaunchNormalize(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& mp3);

// Ends the recorded ffmpeg and ondula children (the transcode/ringtone pid,
// then the waveform pid).  Never signals a process that is not our live child.
void EndRecordedChildren(JobState& state);

}  // namespace velmora
