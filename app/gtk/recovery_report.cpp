/*
 * Words the messages shown after a page's web process has ended. Job statuses are copied into
 * plain snapshots; two of them, before and after the stop, are compared job by job, and each job's
 * own status scale decides whether it reads as finished or stopped. The texts are marked where
 * they are listed and translated when a line is added.
 */
#include "app/gtk/recovery_report.h"

#include "app/texts.h"

namespace velmora {
namespace {

// How a job's final status reads: finished well, failed or stopped, or not
// final yet.
enum class Outcome { Running, Done, Stopped };

// Status 1 is done and 2 is stopped; any other value counts as not final and gets no line.
Outcome ToolJob(int32_t s) { return s == 1 ? Outcome::Done : s == 2 ? Outcome::Stopped : Outcome::Running; }
// Normalize: 0 to 80 steps under way, 100 done, 201 and up failed.
Outcome NormalizeJob(int32_t s) { return s == 100 ? Outcome::Done : s > 100 ? Outcome::Stopped : Outcome::Running; }
// Upload: 0 to 99 percent, 100 sent, 101 failed.
Outcome UploadJob(int32_t s) { return s == 100 ? Outcome::Done : s > 100 ? Outcome::Stopped : Outcome::Running; }
// CD rip: 0 to 99 percent, 100 copied, 201 and up failed.
Outcome RipJob(int32_t s) { return s == 100 ? Outcome::Done : s > 100 ? Outcome::Stopped : Outcome::Running; }

struct JobLine {
    const char* done;
    const char* stopped;
};

void AddLine(std::string& text, int32_t before, int32_t after, Outcome (*outcome)(int32_t), const JobLine& line) {
    // An unchanged status means there is nothing to tell, such as a job that had finished earlier.
    // An upload going from 40 to 101 is told as stopped, from 100 to 100 not at all, and from 40
    // to 60 it passes this test but adds no line, being still under way.
    if (before == after) return;
    switch (outcome(after)) {
    case Outcome::Done: text += std::string("\n\u2022 ") + _(line.done); break;
    case Outcome::Stopped: text += std::string("\n\u2022 ") + _(line.stopped); break;
    case Outcome::Running: break;
    }
}

// The first "%s" of a translated pattern replaced by `value`.
std::string Fill(const char* pattern, const std::string& value) {
    std::string text = pattern;
    // Only the pattern is searched, before the value goes in, so a "%s" within a window's name
    // stays as it is. A pattern without one is returned unchanged.
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

// The values must follow the field order of JobSnapshot: all six are int32_t, so a swapped pair
// would compile and report the wrong job.
JobSnapshot SnapshotJobs(const JobState& jobs) {
    return {Load(jobs.m_tsStatus), Load(jobs.m_wfStatus),  Load(jobs.m_rtStatus),
            Load(jobs.m_norStatus), Load(jobs.m_upStatus), Load(jobs.m_ripStatus)};
}

std::string MainPageEndedMessage(PageEnd how, const JobSnapshot& before, const JobSnapshot& after,
                                 bool stillEnding) {
    std::string text =
        how == PageEnd::OutOfMemory
            ? _("Velmora's window ran out of memory and stopped, so it has been started again from the beginning.")
            : _("Velmora's window stopped working unexpectedly, so it has been started again from the beginning.");
    std::string jobs;
    AddLine(jobs, before.transcode, after.transcode, ToolJob,
            {N_("Preparing the song had finished, but the song has to be chosen again."),
             N_("Preparing the song was stopped.")});
    AddLine(jobs, before.waveform, after.waveform, ToolJob,
            {N_("Drawing the waveform had finished, but the song has to be chosen again."),
             N_("Drawing the waveform was stopped.")});
    AddLine(jobs, before.ringtone, after.ringtone, ToolJob,
            {N_("Making the ringtone had finished: the ringtone was saved."),
             N_("Making the ringtone was stopped: no ringtone was saved.")});
    AddLine(jobs, before.normalize, after.normalize, NormalizeJob,
            {N_("Evening out the ringtone's loudness had finished."),
             N_("Evening out the ringtone's loudness was stopped.")});
    AddLine(jobs, before.upload, after.upload, UploadJob,
            {N_("Sending the ringtone had finished: it was sent."),
             N_("Sending the ringtone was stopped: it was not sent.")});
    AddLine(jobs, before.rip, after.rip, RipJob,
            {N_("Copying the CD track had finished, but the track has to be chosen again."),
             N_("Copying the CD track was stopped.")});
    if (stillEnding) jobs += std::string("\n\u2022 ") + _("Some work was still ending; nothing more comes of it.");
    // The heading appears only with at least one line under it; the line about work still ending
    // is enough.
    if (!jobs.empty()) text += std::string("\n\n") + _("What was under way:") + jobs;
    return text;
}

std::string DialogPageEndedMessage(PageEnd how, const std::string& title) {
    // Page dialogs' captions begin with blanks of their own.
    const auto first = title.find_first_not_of(' ');
    // Blanks are cut at both ends: for "  Help " the first letter is at 2 and the last at 5, so 5
    // - 2 + 1 = 4 characters are kept. A title that is empty or all blanks gives an empty name,
    // told as "a window".
    const std::string bare = first == std::string::npos ? "" : title.substr(first, title.find_last_not_of(' ') - first + 1);
    const std::string name = bare.empty() ? _("a window") : Fill(_("the \u201c%s\u201d window"), bare);
    // TRANSLATORS: %s is "a window" or the window's name, as translated above.
    return Fill(how == PageEnd::OutOfMemory ? _("The page of %s ran out of memory and stopped, so that window has been closed.")
                                            : _("The page of %s stopped working unexpectedly, so that window has been closed."),
                name);
}

std::string MainPageEndedAgainMessage() {
    return _("Velmora's window stopped working again right after it was started again, so Velmora closes.");
}

}  // namespace velmora
