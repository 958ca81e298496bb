// Launchers and workers of the transcode, waveform, ringtone and normalize
// jobs.  A worker writes its final status after every other effect a page
// relies on (output files, the song length), and cleans the temp folder
// only after that.
#include "jobs/jobs.h"

#include <signal.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/program_paths.h"
#include "common/worker.h"
#include "jobs/child_registry.h"
#include "jobs/job_params.h"
#include "jobs/temp_files.h"
#include "jobs/tool_commands.h"
#include "jobs/tool_runner.h"

namespace velmora {
namespace {

// The final status: release order so that a reader that acquires it also
// sees what the job wrote before (the song length).
void Publish(std::atomic<int32_t>* slot, int32_t value) {
    slot->store(value, std::memory_order_release);
}

// A tool that failed leaves one line on the program's standard error, so that
// whoever looks into a failure learns the tool's own reason; a break is no
// failure and says nothing.
void ReportFailure(const char* tool, const std::string& file, const ToolResult& r,
                   const std::string& lastChunk) {
    if (r.outcome == ToolOutcome::NotStarted) {
        std::fprintf(stderr, "velmora: %s could not be started for \"%s\"\n", tool, file.c_str());
    } else if (r.outcome == ToolOutcome::Ended && r.exitCode != 0) {
        std::fprintf(stderr, "velmora: %s failed on \"%s\" (exit code %d): %s\n", tool, file.c_str(),
                     r.exitCode, LastLine(lastChunk).c_str());
    }
}

// A transcode or ringtone stopped by a break leaves none of the files it was
// writing behind; files it had not yet touched stay.
void DeleteWrittenOnBreak(const ToolResult& r, const std::vector<std::pair<std::string, FileMark>>& files) {
    if (r.outcome != ToolOutcome::Stopped) return;
    for (const auto& [path, before] : files) DeleteIfWritten(path, before);
}

// The transcode's share converted shares its field with the song length.
// It is written only while the field still holds what this job wrote last:
// once a waveform job has put a length there, a transcode that still runs
// (the page never overlaps them, but nothing stops it) leaves it alone.
void ShowProgress(std::atomic<int32_t>* slot, int32_t* shown, int32_t percent) {
    if (percent == *shown) return;
    int32_t expected = *shown;
    if (slot->compare_exchange_strong(expected, percent, std::memory_order_relaxed)) *shown = percent;
}

void TranscodeThread(std::unique_ptr<TranscodeParams> p) {
    Store(*p->statusSlot, kJobRunning);
    const std::string temp = TempFolder();
    DeleteMatching(temp, "*.mp3");
    DeleteMatching(temp, (std::string("*") + kWorkingWavExtension).c_str());
    std::vector<std::pair<std::string, FileMark>> outputs{{p->wavPath, MarkFile(p->wavPath)}};
    if (!p->mp3Path.empty()) outputs.emplace_back(p->mp3Path, MarkFile(p->mp3Path));
    // The share converted goes to the progress slot as it grows.
    ConversionProgress progress;
    int32_t shown = 0;
    ToolResult r = RunTool(TranscodeCommand(p->programFolder, p->inputPath, p->mp3Path, p->wavPath),
                           p->pidSlot, *p->breakFlag, ToolOutput::Discard, nullptr,
                           [&](std::string_view chunk) {
                               progress.Feed(chunk);
                               ShowProgress(p->progressSlot, &shown, progress.Percent());
                           });
    DeleteWrittenOnBreak(r, outputs);
    ReportFailure("ffmpeg", p->inputPath, r, progress.LastMessage());
    if (r.Succeeded()) ShowProgress(p->progressSlot, &shown, 100);
    Publish(p->statusSlot, r.Succeeded() ? kJobOk : kJobFailed);
    p.reset();
    DeleteMatching(temp, "*.wav");
}

void WaveformThread(std::unique_ptr<WaveformParams> p) {
    Store(*p->statusSlot, kJobRunning);
    const std::string temp = TempFolder();
    DeleteMatching(temp, "*.jpg");
    std::vector<std::pair<std::string, FileMark>> images;
    for (int zoom = 1; zoom <= kMaxWaveformZoom; ++zoom) {
        std::string image = WaveformImagePath(p->wavPath, zoom);
        images.emplace_back(image, MarkFile(image));
    }
    std::string lastChunk;
    ToolResult r = RunTool(WaveformCommand(p->programFolder, p->wavPath), p->pidSlot, *p->breakFlag,
                           ToolOutput::KeepLastChunk, &lastChunk);
    DeleteWrittenOnBreak(r, images);
    ReportFailure("ondula", p->wavPath, r, lastChunk);
    Store(*p->songLengthSlot, ParseSongLength(lastChunk));
    Publish(p->statusSlot, r.Succeeded() ? kJobOk : kJobFailed);
}

void RingtoneThread(std::unique_ptr<RingtoneParams> p) {
    Store(*p->statusSlot, kJobRunning);
    const std::string temp = TempFolder();
    DeleteMatching(temp, "*.rtn");
    const int64_t duration = int64_t{p->endCs} - p->startCs;
    // A segment that starts before the song or ends before it starts cannot
    // be cut: fail without asking ffmpeg to make sense of it.
    bool ok = false;
    if (p->startCs >= 0 && duration >= 0) {
        const std::vector<std::pair<std::string, FileMark>> output{{p->outputPath, MarkFile(p->outputPath)}};
        std::string lastChunk;
        ToolResult r = RunTool(RingtoneCommand(p->programFolder, p->inputPath, p->outputPath,
                                               TimeText(p->startCs), TimeText(duration),
                                               FadeFilter(p->startCs, p->endCs, p->fadeInCs, p->fadeOutCs)),
                               p->pidSlot, *p->breakFlag, ToolOutput::KeepLastChunk, &lastChunk);
        DeleteWrittenOnBreak(r, output);
        ReportFailure("ffmpeg", p->inputPath, r, lastChunk);
        ok = r.Succeeded();
        // The page's handler claims the ringtone's name with an empty file
        // before the job starts; a cut that failed before writing anything
        // must not leave that empty name behind.
        if (!ok) RemoveIfEmptyFile(p->outputPath);
    }
    Publish(p->statusSlot, ok ? kJobOk : kJobFailed);
    p.reset();
    DeleteMatching(temp, "*.wav");
}

void NormalizeThread(std::unique_ptr<NormalizeParams> p) {
    // mp3gain is never recorded in a pid slot.  A break ends the run that is
    // under way (the runner returns only once that mp3gain has ended) with
    // its failure value, and no further run starts: no run ever overlaps an
    // earlier one that may still be working on the file.
    for (const NormalizeRun& run : NormalizeRuns()) {
        Store(*p->statusSlot, run.running);
        std::string lastChunk;
        ToolResult r = RunTool(NormalizeCommand(p->programFolder, run.options, p->mp3Path), nullptr,
                               *p->breakFlag, ToolOutput::KeepLastChunk, &lastChunk);
        if (!r.Succeeded()) {
            ReportFailure("mp3gain", p->mp3Path, r, lastChunk);
            Publish(p->statusSlot, run.failed);
            return;
        }
    }
    Publish(p->statusSlot, kNormalizeDone);
}

}  // namespace

bool LaunchTranscode(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& src, const std::string& mp3, const std::string& wav) {
    Store(state->m_transcodePid, 0);
    Store(state->m_tsStatus, 0);
    Store(state->m_songLength, 0);
    auto p = std::make_unique<TranscodeParams>(TranscodeParams{
        src, mp3, wav, &state->m_transcodePid, &state->m_tsStatus, &state->m_bBreak, state,
        programFolder, &state->m_songLength});
    Store(state->m_bBreak, false);
    return StartWorker([p = std::move(p)]() mutable { TranscodeThread(std::move(p)); });
}

bool LaunchWaveforms(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& wav) {
    Store(state->m_waveformPid, 0);
    Store(state->m_wfStatus, 0);
    Store(state->m_songLength, 0);
    auto p = std::make_unique<WaveformParams>(WaveformParams{
        wav, &state->m_waveformPid, &state->m_wfStatus, &state->m_bBreak, &state->m_songLength,
        state, programFolder});
    Store(state->m_bBreak, false);
    return StartWorker([p = std::move(p)]() mutable { WaveformThread(std::move(p)); });
}

bool LaunchRingtone(const JobStatePtr& state, const std::string& programFolder,
                    const std::string& src, const std::string& out, int start, int end,
                    int fadeIn, int fadeOut) {
    Store(state->m_transcodePid, 0);
    Store(state->m_rtStatus, 0);
    auto p = std::make_unique<RingtoneParams>(RingtoneParams{
        src, out, start, end, &state->m_transcodePid, &state->m_rtStatus, &state->m_bBreak, state,
        programFolder, fadeIn, fadeOut});
    Store(state->m_bBreak, false);
    return StartWorker([p = std::move(p)]() mutable { RingtoneThread(std::move(p)); });
}

bool LaunchNormalize(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& mp3) {
    Store(state->m_norStatus, 0);
    auto p = std::make_unique<NormalizeParams>(
        NormalizeParams{mp3, &state->m_norStatus, &state->m_bBreak, state, programFolder});
    Store(state->m_bBreak, false);
    return StartWorker([p = std::move(p)]() mutable { NormalizeThread(std::move(p)); });
}

void EndRecordedChildren(JobState& state) {
    for (std::atomic<uint32_t>* slot : {&state.m_transcodePid, &state.m_waveformPid}) {
        uint32_t pid = Load(*slot);
        if (pid != 0) SignalChildIfLive(static_cast<pid_t>(pid), SIGKILL);
    }
}

}  // namespace velmora
