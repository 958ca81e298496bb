#pragma once
// What the person is told when the page of a window stopped because its
// web process ended (it crashed, or ran out of memory): the page is
// started again, and the jobs that were under way were stopped; each one is
// told as it truly ended.  Without GTK, so it is tested without a display.
#include <cstdint>
#include <string>

#include "common/job_state.h"

namespace velmora {

// The statuses of the jobs a person sees, at one moment.
struct JobSnapshot {
    int32_t transcode = 0, waveform = 0, ringtone = 0, normalize = 0, upload = 0, rip = 0;
    bool operator==(const JobSnapshot&) const = default;
};
JobSnapshot SnapshotJobs(const JobState& jobs);

enum class PageEnd { Crashed, OutOfMemory };

// The message for the main window: what happened to its page, then one
// line for each job whose status moved from `before` (when the page ended)
// to `after` (once the jobs were stopped), as it ended; `stillEnding` says
// some work had not ended yet.
std::string MainPageEndedMessage(PageEnd how, const JobSnapshot& before, const JobSnapshot& after,
                                 bool stillEnding);

// The message for a page dialog that was closed because its page ended.
std::string DialogPageEndedMessage(PageEnd how, const std::string& title);

// The message when the main window's page ended again right after it was
// started again: the program closes rather than start it for ever.
std::string MainPageEndedAgainMessage();

}  // namespace velmora
