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
// some work had not ended yet.  With `songKept` the page that comes back
// offers to go on with the song (PageRecordIn).
std::string MainPageEndedMessage(PageEnd how, const JobSnapshot& before, const JobSnapshot& after,
                                 bool stillEnding, bool songKept = false);

// The message for a page dialog that was closed because its page ended.
std::string DialogPageEndedMessage(PageEnd how, const std::string& title);

// The message when the main window's page ended again right after it was
// started again: the program closes rather than start it for ever.
std::string MainPageEndedAgainMessage();

// What the person is working on, as the start page keeps it: a record
// (JSON text) in its own address, "selectSong.html?tmp=…&resume=<record>",
// which the program holds, not the web process, so that it outlives a web
// process that ends.  The page started again gets it back in its address.
// The program only carries the record; the page checks each of its fields.
struct PageRecord {
    bool startPage = false;  // `uri` is the start page
    std::string record;      // its record; empty when it keeps none to hand on
};

// The record in `uri`, the address the main window's view shows, when that
// is the start page `startPage` (an address; the queries are not compared).
// A record is handed on only as text of a JSON object, in UTF-8, without
// control characters, of at most kMaxPageRecord bytes; any other is none.
PageRecord PageRecordIn(const std::string& uri, const std::string& startPage);
inline constexpr size_t kMaxPageRecord = 16384;

// The start page's address `startPage` with `record` handed back to it
// (`startPage` itself when the record is empty or the address takes no
// query values).
std::string StartPageWithRecord(const std::string& startPage, const std::string& record);

}  // namespace velmora
