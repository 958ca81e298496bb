#include "app/gtk/recovery_report.h"

namespace velmora {
namespace {

// How a job's final status reads: finished well, failed or stopped, or not
// final yet.
enum class Outcome { Running, Done, Stopped };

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
    if (before == after) return;
    switch (outcome(after)) {
    case Outcome::Done: text += std::string("\n\u2022 ") + line.done; break;
    case Outcome::Stopped: text += std::string("\n\u2022 ") + line.stopped; break;
    case Outcome::Running: break;
    }
}

std::string Cause(PageEnd how) {
    return how == PageEnd::OutOfMemory ? "ran out of memory and stopped" : "stopped working unexpectedly";
}

}  // namespace

JobSnapshot SnapshotJobs(const JobState& jobs) {
    return {Load(jobs.m_tsStatus), Load(jobs.m_wfStatus),  Load(jobs.m_rtStatus),
            Load(jobs.m_norStatus), Load(jobs.m_upStatus), Load(jobs.m_ripStatus)};
}

std::string MainPageEndedMessage(PageEnd how, const JobSnapshot& before, const JobSnapshot& after,
                                 bool stillEnding) {
    std::string text = "Velmora's window " + Cause(how) + ", so it has been started again from the beginning.";
    std::string jobs;
    AddLine(jobs, before.transcode, after.transcode, ToolJob,
            {"Preparing the song had finished, but the song has to be chosen again.",
             "Preparing the song was stopped."});
    AddLine(jobs, before.waveform, after.waveform, ToolJob,
            {"Drawing the waveform had finished, but the song has to be chosen again.",
             "Drawing the waveform was stopped."});
    AddLine(jobs, before.ringtone, after.ringtone, ToolJob,
            {"Making the ringtone had finished: the ringtone was saved.",
             "Making the ringtone was stopped: no ringtone was saved."});
    AddLine(jobs, before.normalize, after.normalize, NormalizeJob,
            {"Evening out the ringtone's loudness had finished.",
             "Evening out the ringtone's loudness was stopped."});
    AddLine(jobs, before.upload, after.upload, UploadJob,
            {"Sending the ringtone had finished: it was sent.",
             "Sending the ringtone was stopped: it was not sent."});
    AddLine(jobs, before.rip, after.rip, RipJob,
            {"Copying the CD track had finished, but the track has to be chosen again.",
             "Copying the CD track was stopped."});
    if (stillEnding) jobs += "\n\u2022 Some work was still ending; nothing more comes of it.";
    if (!jobs.empty()) text += "\n\nWhat was under way:" + jobs;
    return text;
}

std::string DialogPageEndedMessage(PageEnd how, const std::string& title) {
    // Page dialogs' captions begin with blanks of their own.
    const auto first = title.find_first_not_of(' ');
    const std::string bare = first == std::string::npos ? "" : title.substr(first, title.find_last_not_of(' ') - first + 1);
    const std::string name = bare.empty() ? "a window" : "the \u201c" + bare + "\u201d window";
    return "The page of " + name + " " + Cause(how) + ", so that window has been closed.";
}

std::string MainPageEndedAgainMessage() {
    return "Velmora's window stopped working again right after it was started again, so Velmora closes.";
}

}  // namespace velmora
