// Launchers and workers of the transcode, waveform, ringtone and normalize
// jobs.  A worker writes its final status after every other effect a page
// relies on (output files, the song length), and cleans the temp folder
// only after that.
#include "jobs/jobs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "common/new_file.h"
#include "common/program_paths.h"
#include "common/shareable_files.h"
#include "common/worker.h"
#include "jobs/child_registry.h"
#include "jobs/job_params.h"
#include "jobs/made_cuts.h"
#include "jobs/output_checks.h"
#include "jobs/ringtone_formats.h"
#include "jobs/song_titles.h"
#include "jobs/temp_files.h"
#include "jobs/tool_commands.h"
#include "jobs/tool_runner.h"
#include "jobs/wav_decode.h"

namespace velmora {
namespace {

// The final status: release order so that a reader that acquires it also
// sees what the job wrote before (the song length).
void Publish(std::atomic<int32_t>* slot, int32_t value) {
    slot->store(value, std::memory_order_release);
}

// A tool that failed says so, with its own last line, so that whoever looks
// into a failure learns the tool's own reason; a break is no failure and
// says nothing.
void ReportFailure(JobName job, const char* tool, const std::string& file, const ToolResult& r,
                   const std::string& lastChunk) {
    if (r.outcome == ToolOutcome::NotStarted) {
        ReportJobFailure(job, std::string(tool) + " could not be started for \"" + file + "\"");
    } else if (r.outcome == ToolOutcome::Ended && r.exitCode != 0) {
        ReportJobFailure(job, std::string(tool) + " failed on \"" + file + "\" (exit code " +
                                  std::to_string(r.exitCode) + "): " + LastLine(lastChunk));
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

// The song's length, for the page, once known.
void ShowLength(std::atomic<int32_t>* slot, int64_t cs) {
    if (cs > 0 && cs < INT32_MAX && Load(*slot) != cs) Store(*slot, int32_t(cs));
}

// The cause of a failure as the page reads it: "<cause>:::<path>".
std::string Cause(const char* cause, const std::string& path) { return std::string(cause) + ":::" + path; }

// Records why a job failed for the page, and says it on standard error (a
// tool that could not be started has said so already).
void SetCause(JobState& state, JobKind kind, const std::string& cause) {
    state.SetFailure(kind, cause);
    const size_t sep = cause.find(":::");
    const std::string what = cause.substr(0, sep), path = sep == std::string::npos ? "" : cause.substr(sep + 3);
    static const struct {
        const char* cause;
        const char* before;
        const char* after;
    } kTexts[] = {
        {kCauseNoRoom, "there is no room left in \"", "\""},
        {kCauseCannotWrite, "\"", "\" takes no files"},
        {kCauseSongMissing, "\"", "\" is gone"},
        {kCauseUnreadable, "\"", "\" could not be read"},
        {kCauseNameTaken, "the name \"", "\" was taken by another file"},
        {kCauseChanged, "\"", "\" was changed or replaced meanwhile"},
        {kCauseBadPart, "the part ends before it starts (\"", "\")"},
        {kCauseIncomplete, "the tool's output in \"", "\" was not whole"},
    };
    static const JobName kNames[] = {JobName::Transcode, JobName::Waveform, JobName::Ringtone, JobName::Normalize};
    for (const auto& t : kTexts) {
        if (what == t.cause) ReportJobFailure(kNames[static_cast<int>(kind)], t.before + path + t.after);
    }
}

bool FolderIsFull(const std::string& folder) {
    struct statvfs st;
    return statvfs(folder.c_str(), &st) == 0 && st.f_bavail == 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Why a run of ffmpeg that wrote `outputs` failed, as a cause for the page:
// the tool missing, the song gone, a folder without room or that takes no
// writes, an output cut short, or else the song that ffmpeg could not read.
std::string ToolCause(const std::string& programFolder, const ToolResult& r, const ConversionProgress& report,
                      const std::string& song, const std::vector<std::string>& outputs, bool outputsWhole) {
    if (r.outcome == ToolOutcome::NotStarted) return Cause(kCauseToolMissing, ToolPath(programFolder, "ffmpeg"));
    if (!Exists(song)) return Cause(kCauseSongMissing, song);
    for (const std::string& out : outputs) {
        if (FolderIsFull(FolderOfPath(out))) return Cause(kCauseNoRoom, FolderOfPath(out));
    }
    const std::string firstFolder = outputs.empty() ? std::string() : FolderOfPath(outputs.front());
    if (report.NoRoom()) return Cause(kCauseNoRoom, firstFolder);
    if (report.WriteFailed()) return Cause(kCauseCannotWrite, firstFolder);
    if (r.Succeeded() && !outputsWhole) return Cause(kCauseIncomplete, firstFolder);
    return Cause(kCauseUnreadable, song);
}

// The cause of a failed file operation in `folder` (an errno).
std::string WriteCause(int err, const std::string& folder, const std::string& name) {
    if (err == ENOSPC || err == EDQUOT) return Cause(kCauseNoRoom, folder);
    if (err == EEXIST) return Cause(kCauseNameTaken, name);
    if (err == ESTALE) return Cause(kCauseChanged, name);
    return Cause(kCauseCannotWrite, folder);
}

bool Mp3Written(const std::string& path, Mp3Scan* scan) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    *scan = ScanMp3(bytes);
    return scan->whole;
}

void TranscodeThread(JobState& s, const JobState::Launch& launch, std::unique_ptr<TranscodeParams> p) {
    const std::string temp = TempFolder();
    DeleteMatching(temp, "*.mp3");
    DeleteMatching(temp, (std::string("*") + kWorkingWavExtension).c_str());
    // From here on no other job's clean-up takes the files it writes.
    const HeldFile heldWav(p->wavPath), heldMp3(p->mp3Path);
    std::vector<std::pair<std::string, FileMark>> outputs{{p->wavPath, MarkFile(p->wavPath)}};
    if (!p->mp3Path.empty()) outputs.emplace_back(p->mp3Path, MarkFile(p->mp3Path));
    // The share converted goes to the progress slot as it grows.
    SongReport report;
    const SongIdentity song = IdentifySong(p->inputPath);
    int32_t shown = 0;
    auto onOutput = [&](std::string_view chunk, int64_t lengthCs, int32_t percent) {
        report.Feed(chunk);
        s.IfNewest(launch, [&] {
            ShowProgress(&s.m_songLength, &shown, percent);
            ShowLength(&s.m_tsDuration, lengthCs);
        });
    };
    WavDecode d;
    if (p->mp3Path.empty()) {
        d = DecodeWorkingWav(p->programFolder, p->inputPath, p->wavPath, &s.m_transcodePid, launch.Broken(), onOutput);
    } else {
        d.result = RunTool(TranscodeCommand(p->programFolder, p->inputPath, p->mp3Path, p->wavPath),
                           &s.m_transcodePid, launch.Broken(), ToolOutput::Discard, nullptr, [&](std::string_view chunk) {
                               d.progress.Feed(chunk);
                               onOutput(chunk, d.progress.DurationUs() / 10000, d.progress.Percent());
                           });
        d.whole = d.result.Succeeded() && !d.progress.WriteFailed() && WavWritten(p->wavPath, d.progress);
    }
    const ToolResult& r = d.result;
    const ConversionProgress& progress = d.progress;
    // The song's report came first: its title names the song's ringtones.
    if (r.Succeeded()) RememberSongTitle(p->inputPath, song, TitleFromReport(report.Text()));
    DeleteWrittenOnBreak(r, outputs);
    ReportFailure(JobName::Transcode, "ffmpeg", p->inputPath, r, progress.LastMessage());
    // ffmpeg may exit 0 although the disk filled: the files must be whole.
    bool whole = d.whole;
    Mp3Scan scan;
    if (whole && !p->mp3Path.empty()) whole = Mp3Written(p->mp3Path, &scan);
    const bool ok = r.Succeeded() && !progress.WriteFailed() && whole;
    if (!ok && r.outcome != ToolOutcome::Stopped) {
        std::vector<std::string> paths{p->wavPath};
        if (!p->mp3Path.empty()) paths.push_back(p->mp3Path);
        const std::string cause = d.joinError ? WriteCause(d.joinError, FolderOfPath(p->wavPath), p->wavPath)
                                              : ToolCause(p->programFolder, r, progress, p->inputPath, paths, whole);
        // A half-written output is no output.
        for (const auto& [path, before] : outputs) DeleteIfWritten(path, before);
        s.IfNewest(launch, [&] { SetCause(s, JobKind::Transcode, cause); });
    }
    s.IfNewest(launch, [&] {
        if (ok) ShowProgress(&s.m_songLength, &shown, 100);
        Publish(&s.m_tsStatus, ok ? kJobOk : kJobFailed);
    });
    p.reset();
    DeleteMatching(temp, "*.wav");
}

// A head start: the song given on the command line is decoded into the
// working WAV while the window and its page load.  The page's own transcode
// of that song (the WAV alone, into the working folder) takes the run over
// instead of starting again: from then on the run's progress, outcome and
// cause are the page's transcode's, and its WAV is put at the page's name
// once whole.  Any other transcode stops the head start.
struct HeadStart {
    std::string src;
    std::string wav;  // the head start's own file in the working folder
    HeldFile held;    // ... which no other job's clean-up takes
    std::string programFolder;
    JobStatePtr state;
    std::atomic<bool> breakFlag{false};
    std::atomic<int32_t> durationCs{0};  // as ffmpeg reported it, 0 until then
    std::mutex m;         // guards what follows
    std::string target;   // the page's WAV, once taken over
    JobState::Launch launch;  // the page's transcode launch that took it over
    bool takenOver = false;
    bool linked = false;  // the page's name was given to the WAV while it is written
    bool finished = false;
    bool whole = false;
    ToolResult result;
    ConversionProgress progress;
    int joinError = 0;  // errno when the decoded halves could not be joined
};

std::mutex g_headStartMutex;
std::shared_ptr<HeadStart> g_headStart;  // offered to the next transcode launch, once

// The end of a run that was taken over, under h.m: the WAV goes to the
// page's name, then the status is published as the transcode's.
void FinishTakenOver(HeadStart& h, int32_t* shown) {
    JobState& state = *h.state;
    bool ok = h.whole;
    std::string cause;
    if (ok && h.linked) {
        unlink(h.wav.c_str());  // the page's name holds it already
    } else if (ok && rename(h.wav.c_str(), h.target.c_str()) != 0) {
        ok = false;
        cause = WriteCause(errno, FolderOfPath(h.target), h.target);
    }
    if (!ok) {
        if (cause.empty() && h.joinError) cause = WriteCause(h.joinError, FolderOfPath(h.target), h.target);
        if (cause.empty() && h.result.outcome != ToolOutcome::Stopped)
            cause = ToolCause(h.programFolder, h.result, h.progress, h.src, {h.wav}, h.whole);
        unlink(h.wav.c_str());
        if (h.linked) unlink(h.target.c_str());
    }
    state.IfNewest(h.launch, [&] {
        if (!cause.empty()) SetCause(state, JobKind::Transcode, cause);
        if (ok) ShowProgress(&state.m_songLength, shown, 100);
        Publish(&state.m_tsStatus, ok ? kJobOk : kJobFailed);
    });
}

void HeadStartThread(std::shared_ptr<HeadStart> h) {
    JobState& state = *h->state;
    int32_t shown = 0;
    SongReport report;
    const SongIdentity song = IdentifySong(h->src);
    const WavDecode d = DecodeWorkingWav(
        h->programFolder, h->src, h->wav, &state.m_transcodePid, h->breakFlag,
        [&](std::string_view chunk, int64_t lengthCs, int32_t percent) {
            report.Feed(chunk);
            ShowLength(&h->durationCs, lengthCs);
            std::lock_guard<std::mutex> lock(h->m);
            if (!h->takenOver) return;
            // Taken over: the page's Cancel breaks it, and the page reads
            // its progress.
            if (h->launch.Broken()) h->breakFlag = true;
            state.IfNewest(h->launch, [&] {
                ShowLength(&state.m_tsDuration, lengthCs);
                ShowProgress(&state.m_songLength, &shown, percent);
            });
        });
    const ToolResult& r = d.result;
    const ConversionProgress& progress = d.progress;
    const bool whole = r.Succeeded() && !progress.WriteFailed() && d.whole;
    if (r.Succeeded()) RememberSongTitle(h->src, song, TitleFromReport(report.Text()));
    if (r.outcome != ToolOutcome::Stopped) ReportFailure(JobName::Transcode, "ffmpeg", h->src, r, progress.LastMessage());
    std::lock_guard<std::mutex> lock(h->m);
    h->finished = true;
    h->whole = whole;
    h->result = r;
    h->progress = progress;
    h->joinError = d.joinError;
    if (h->takenOver) {
        FinishTakenOver(*h, &shown);
        DeleteMatching(TempFolder(), "*.wav");
    } else if (!whole) {
        unlink(h->wav.c_str());  // a launch starts afresh and tells why
    }
}

// Whether the head start (if any) took the launch over; a launch that is not
// its song stops it.
bool TakeOverHeadStart(const JobStatePtr& state, const std::string& src, const std::string& mp3,
                       const std::string& wav) {
    std::shared_ptr<HeadStart> h;
    {
        std::lock_guard<std::mutex> lock(g_headStartMutex);
        h.swap(g_headStart);
    }
    if (!h) return false;
    std::lock_guard<std::mutex> lock(h->m);
    const bool same = h->state == state && mp3.empty() && src == h->src &&
                      FolderOfPath(wav) == FolderOfPath(h->wav) && !Exists(wav);
    if (!same || (h->finished && !h->whole)) {
        h->breakFlag = true;
        return false;
    }
    // As a launch does, except that the running child's pid stays recorded.
    h->launch = state->BeginLaunch(static_cast<int>(JobName::Transcode), [&](JobState& s) {
        Store(s.m_tsStatus, 0);
        Store(s.m_songLength, 0);
        Store(s.m_tsDuration, Load(h->durationCs));
        s.SetFailure(JobKind::Transcode, {});
        Store(s.m_bBreak, false);
    });
    h->target = wav;
    h->takenOver = true;
    // The page follows the WAV as it grows, under its own name.
    if (!h->finished) h->linked = link(h->wav.c_str(), wav.c_str()) == 0;
    if (h->finished) {
        int32_t shown = 0;
        FinishTakenOver(*h, &shown);
    }
    return true;
}

void WaveformThread(JobState& s, const JobState::Launch& launch, std::unique_ptr<WaveformParams> p) {
    const std::string temp = TempFolder();
    DeleteMatching(temp, "*.jpg");
    std::vector<std::pair<std::string, FileMark>> images;
    HeldFile held[kMaxWaveformZoom];
    for (int zoom = 1; zoom <= kMaxWaveformZoom; ++zoom) {
        std::string image = WaveformImagePath(p->wavPath, zoom);
        held[zoom - 1].Hold(image);
        images.emplace_back(image, MarkFile(image));
    }
    std::string lastChunk;
    ToolResult r = RunTool(WaveformCommand(p->programFolder, p->wavPath), &s.m_waveformPid, launch.Broken(),
                           ToolOutput::KeepLastChunk, &lastChunk);
    DeleteWrittenOnBreak(r, images);
    ReportFailure(JobName::Waveform, "ondula", p->wavPath, r, lastChunk);
    std::string cause;
    if (r.outcome == ToolOutcome::NotStarted) {
        cause = Cause(kCauseToolMissing, ToolPath(p->programFolder, "ondula"));
    } else if (!r.Succeeded() && r.outcome != ToolOutcome::Stopped && FolderIsFull(FolderOfPath(p->wavPath))) {
        cause = Cause(kCauseNoRoom, FolderOfPath(p->wavPath));
    }
    s.IfNewest(launch, [&] {
        if (!cause.empty()) SetCause(s, JobKind::Waveform, cause);
        Store(s.m_songLength, ParseSongLength(lastChunk));
        Publish(&s.m_wfStatus, r.Succeeded() ? kJobOk : kJobFailed);
    });
}

// The title tag the ringtone gets: from the song's own tag when ffmpeg
// finds one in its report of the song, else from its file name.  The tag
// is the one the transcode read; a song no run has read yet is looked at
// once here.  Only a regular file is looked at before the cut: a pipe or
// device read twice would give the cut what the first look left.
std::string TitleOfSong(JobState& s, const JobState::Launch& launch, const RingtoneParams& p, ToolResult* looked) {
    std::string songTitle;
    const SongIdentity song = IdentifySong(p.inputPath);
    if (song.known && !RecallSongTitle(p.inputPath, &songTitle)) {
        SongReport report;
        *looked = RunTool(SourceReportCommand(p.programFolder, p.inputPath), &s.m_transcodePid, launch.Broken(),
                          ToolOutput::Discard, nullptr, [&](std::string_view chunk) { report.Feed(chunk); });
        songTitle = TitleFromReport(report.Text());
        // ffmpeg with no output ends with an error once it has reported.
        if (looked->outcome == ToolOutcome::Ended) RememberSongTitle(p.inputPath, song, songTitle);
    }
    return RingtoneTitle(songTitle, p.inputPath);
}

// Whether a cut written by ffmpeg is whole and lasts `wantedCs` within a
// frame: an MP3 by its own frames, another format by the time ffmpeg
// reports it wrote (the muxer writes its index last, so a write that failed
// there is in the report).
bool CutLasts(const std::string& made, const RingtoneFormat& format, const ConversionProgress& report,
              int64_t wantedCs) {
    if (std::string_view(format.id) == "mp3") {
        Mp3Scan scan;
        return Mp3Written(made, &scan) && LastsWithinAFrame(scan.samples, scan.sampleRate, wantedCs);
    }
    struct stat st;
    if (stat(made.c_str(), &st) != 0 || st.st_size == 0) return false;
    constexpr int kRate = 44100;
    return LastsWithinAFrame(report.DoneUs() * kRate / 1000000, kRate, wantedCs);
}

void RingtoneThread(JobState& s, const JobState::Launch& launch, std::unique_ptr<RingtoneParams> p) {
    const std::string temp = TempFolder();
    DeleteMatching(temp, "*.rtn");
    NewFileClaim& claim = *p->claim;
    const int64_t duration = int64_t{p->endCs} - p->startCs;
    // The format is the one the ringtone's name ends in.
    const RingtoneFormat& format = RingtoneFormatOf(p->outputPath.c_str());
    std::string cause;
    std::string made;
    HeldFile heldCut;
    ToolResult looked{ToolOutcome::Ended, 0};
    std::string title;
    if (!claim.Claimed()) {
        // The name could not be taken: the folder is missing, full or
        // closed to us.
        const std::string folder = FolderOfPath(p->outputPath);
        cause = WriteCause(p->claimError, folder, p->outputPath);
    } else if (p->startCs < 0 || duration < 0) {
        // A segment that starts before the song or ends before it starts
        // cannot be cut: fail without asking ffmpeg to make sense of it.
        cause = Cause(kCauseBadPart, p->outputPath);
    } else if ((made = MakePrivateFile(temp, "cut", ".rtn", &heldCut)).empty()) {
        cause = WriteCause(errno, temp.empty() ? temp : FolderOfPath(temp + "x"), p->outputPath);
    } else if (title = TitleOfSong(s, launch, *p, &looked), looked.outcome == ToolOutcome::Stopped) {
        cause = "stopped";
    } else {
        // The cut is made in the private working folder, where nobody else
        // can plant a link for ffmpeg to follow, and put in place once whole.
        // An MP3 song is read from the part's own frame on; ffmpeg seeks
        // in any other song itself.
        const std::string fades = FadeFilter(p->startCs, p->endCs, p->fadeInCs, p->fadeOutCs);
        const SongIdentity songBefore = IdentifySong(p->inputPath);
        const Mp3CutStart from = FindMp3CutStartInFile(p->inputPath, p->startCs);
        const ArgVector command =
            from.found ? RingtoneCommandFrom(p->programFolder, p->inputPath, made, from, TimeText(duration), fades,
                                             format, title)
                       : RingtoneCommand(p->programFolder, p->inputPath, made, TimeText(p->startCs),
                                         TimeText(duration), fades, format, title);
        ConversionProgress report;
        ToolResult r = RunTool(command, &s.m_transcodePid, launch.Broken(), ToolOutput::Discard, nullptr,
                               [&](std::string_view chunk) { report.Feed(chunk); });
        ReportFailure(JobName::Ringtone, "ffmpeg", p->inputPath, r, report.LastMessage());
        // The cut lasts what was asked, or, when the part reaches past the
        // song's end (by the song's length from its frames, or as ffmpeg
        // gives it), up to that end; within one frame.
        const int64_t songCs = from.found ? from.songCs : report.DurationUs() / 10000;  // 0: unknown
        const bool whole = r.Succeeded() && !report.WriteFailed() &&
                           (CutLasts(made, format, report, duration) ||
                            (songCs > 0 && p->endCs > songCs &&
                             CutLasts(made, format, report, std::max<int64_t>(0, songCs - p->startCs))));
        if (r.outcome == ToolOutcome::Stopped) {
            cause.clear();
        } else if (!whole) {
            cause = ToolCause(p->programFolder, r, report, p->inputPath, {made}, false);
        } else if (int err = claim.Place(made)) {
            ReportJobFailure(JobName::Ringtone,
                             "it could not be put at \"" + p->outputPath + "\": " + strerror(err));
            cause = WriteCause(err, claim.Folder(), p->outputPath);
        } else {
            made.clear();  // it is the ringtone now
            NoteShareableFile(p->outputPath);
            // Evening it out cuts it again from the song, encoded once.
            if (format.loudness == LoudnessMethod::FfmpegGain && IdentifySong(p->inputPath) == songBefore) {
                RememberMadeCut(p->outputPath, {p->inputPath, songBefore, from, p->startCs, duration, fades, title,
                                                format.id});
            }
        }
        if (r.outcome == ToolOutcome::Stopped && cause.empty()) cause = "stopped";
    }
    const bool ok = cause.empty();
    if (!made.empty()) unlink(made.c_str());
    // A cut that failed leaves no empty claimed name behind.
    if (!ok) claim.Release();
    s.IfNewest(launch, [&] {
        if (!ok && cause != "stopped") SetCause(s, JobKind::Ringtone, cause);
        Publish(&s.m_rtStatus, ok ? kJobOk : kJobFailed);
    });
    p.reset();
    DeleteMatching(temp, "*.wav");
}

// The file mp3gain works on: the page's own file when it lies in the
// private working folder, otherwise a private copy of it (the page's file
// must be a regular file of this user; it is read without following a
// link).  Empty with `*cause` on failure.
std::string NormalizeCopy(const NormalizeParams& p, const std::string& temp, struct stat* original,
                          std::string* cause, HeldFile* held) {
    const std::string folder = FolderOfPath(p.mp3Path);
    if (IsSameFolder(folder, temp)) return p.mp3Path;
    const int in = open(p.mp3Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0 || fstat(in, original) != 0 || !S_ISREG(original->st_mode) || original->st_uid != geteuid()) {
        *cause = Exists(p.mp3Path) ? Cause(kCauseChanged, p.mp3Path) : Cause(kCauseSongMissing, p.mp3Path);
        if (in >= 0) close(in);
        return {};
    }
    std::string copy = MakePrivateFile(temp, "level", ".rtn", held);
    int out = copy.empty() ? -1 : open(copy.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    std::string bytes;
    int err = out < 0 ? (errno ? errno : EIO) : 0;
    if (!err && !ReadWholeFd(in, &bytes)) err = errno;
    for (size_t done = 0; !err && done < bytes.size();) {
        const ssize_t n = write(out, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += size_t(n);
    }
    if (out >= 0) close(out);
    close(in);
    if (err) {
        if (!copy.empty()) unlink(copy.c_str());
        *cause = WriteCause(err, FolderOfPath(temp + "x"), p.mp3Path);
        return {};
    }
    return copy;
}

// The cause of a failed ffmpeg run of the loudness job on `work`.
std::string LevelCause(const NormalizeParams& p, const ToolResult& r, const ConversionProgress& report,
                       const std::string& work) {
    if (r.outcome == ToolOutcome::NotStarted) return Cause(kCauseToolMissing, ToolPath(p.programFolder, "ffmpeg"));
    const std::string folder = FolderOfPath(work);
    if (report.NoRoom() || FolderIsFull(folder)) return Cause(kCauseNoRoom, folder);
    if (report.WriteFailed()) return Cause(kCauseCannotWrite, folder);
    return Cause(kCauseUnreadable, p.mp3Path);
}

// The cut that made the page's file, when the ringtone job has just put
// it there (a regular file of this user, looked at without following a
// link) and its song is unchanged; `*original` is then the file's stat.
bool RecallCutOf(const NormalizeParams& p, const RingtoneFormat& format, struct stat* original, MadeCut* cut) {
    const int fd = open(p.mp3Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool regular = fstat(fd, original) == 0 && S_ISREG(original->st_mode) && original->st_uid == geteuid();
    close(fd);
    return regular && RecallMadeCut(p.mp3Path, *original, cut) && cut->formatId == std::string_view(format.id);
}

// Evens out the loudness of a ringtone that mp3gain does not take, with
// ffmpeg: the first run measures it, the second writes it again at the
// gain that brings it to the target into a new file of the working folder,
// which then takes the page's file's place.  A ringtone the program has
// just cut is not encoded twice: its part is measured in the song, with the
// cut's own input and filters, and the second run cuts it again from the
// song with the gain.  The statuses are those of the mp3gain runs: the
// measuring run is the first, the writing run the second.
void NormalizeWithFfmpeg(JobState& s, const JobState::Launch& launch, NormalizeParams& p, const RingtoneFormat& format,
                         const std::string& temp) {
    auto show = [&](int32_t status) { s.IfNewest(launch, [&] { Store(s.m_norStatus, status); }); };
    const std::vector<NormalizeRun>& runs = NormalizeRuns();
    struct stat original {};
    std::string cause;
    HeldFile heldCopy, heldLeveled;
    MadeCut cut;
    const bool fromSong = RecallCutOf(p, format, &original, &cut);
    // From the song, the page's file is only read for its stat, and
    // replaced at the end as a copy of it would be.
    const std::string work = fromSong ? p.mp3Path : NormalizeCopy(p, temp, &original, &cause, &heldCopy);
    const bool onCopy = !work.empty() && work != p.mp3Path;
    const bool replaceOwn = fromSong ? !IsSameFolder(FolderOfPath(p.mp3Path), temp) : onCopy;
    int32_t failed = work.empty() ? runs[0].failed : 0;
    ConversionProgress measured;
    double integrated = 0, peak = 0;
    std::string leveled;
    if (!failed) {
        show(runs[0].running);
        std::string text;
        const ArgVector measure =
            fromSong ? CutLoudnessMeasureCommand(p.programFolder, cut.song, cut.from, TimeText(cut.startCs),
                                                 TimeText(cut.durationCs), cut.fades, format)
                     : LoudnessMeasureCommand(p.programFolder, work);
        ToolResult r = RunTool(measure, nullptr, launch.Broken(),
                               ToolOutput::Discard, nullptr, [&](std::string_view chunk) {
                                   measured.Feed(chunk);
                                   if (text.size() < 256 * 1024) text.append(chunk);
                               });
        if (!r.Succeeded() || !ParseLoudness(text, &integrated, &peak)) {
            ReportFailure(JobName::Normalize, "ffmpeg", p.mp3Path, r, measured.LastMessage());
            failed = runs[0].failed;
            if (r.outcome != ToolOutcome::Stopped) cause = LevelCause(p, r, measured, work);
        }
    }
    if (!failed) {
        show(runs[1].running);
        leveled = MakePrivateFile(temp, "level", ".rtn", &heldLeveled);
        ConversionProgress report;
        ToolResult r{};
        const double gain = LoudnessGain(integrated, peak);
        if (!leveled.empty()) {
            const std::string duration = TimeText(cut.durationCs), filter = WithGain(cut.fades, gain);
            const ArgVector write =
                !fromSong ? LoudnessApplyCommand(p.programFolder, work, leveled, gain, format)
                : cut.from.found
                    ? RingtoneCommandFrom(p.programFolder, cut.song, leveled, cut.from, duration, filter, format,
                                          cut.title)
                    : RingtoneCommand(p.programFolder, cut.song, leveled, TimeText(cut.startCs), duration, filter,
                                      format, cut.title);
            r = RunTool(write, nullptr, launch.Broken(), ToolOutput::Discard, nullptr,
                        [&](std::string_view chunk) { report.Feed(chunk); });
        }
        // The evened-out file lasts what the measured one lasted, within a
        // frame.
        constexpr int kRate = 44100;
        const bool whole = r.Succeeded() && !report.WriteFailed() &&
                           LastsWithinAFrame(report.DoneUs() * kRate / 1000000, kRate, measured.DoneUs() / 10000);
        if (!whole) {
            if (r.Succeeded()) ReportJobFailure(JobName::Normalize, "ffmpeg did not leave \"" + p.mp3Path + "\" whole");
            else ReportFailure(JobName::Normalize, "ffmpeg", p.mp3Path, r, report.LastMessage());
            failed = runs[1].failed;
            if (leveled.empty()) cause = WriteCause(errno, FolderOfPath(temp + "x"), p.mp3Path);
            else if (r.Succeeded()) cause = Cause(kCauseIncomplete, p.mp3Path);
            else if (r.outcome != ToolOutcome::Stopped) cause = LevelCause(p, r, report, leveled);
        }
    }
    if (!failed) {
        const int err = replaceOwn ? ReplaceOwnFile(p.mp3Path, original, leveled)
                                   : (rename(leveled.c_str(), p.mp3Path.c_str()) == 0 ? 0 : errno);
        if (err) {
            ReportJobFailure(JobName::Normalize,
                             "the evened-out copy could not replace \"" + p.mp3Path + "\": " + strerror(err));
            failed = runs[1].failed;
            cause = WriteCause(err, FolderOfPath(p.mp3Path), p.mp3Path);
        }
    }
    if (!leveled.empty()) unlink(leveled.c_str());
    if (onCopy) unlink(work.c_str());
    if (!failed) NoteShareableFileReplaced(p.mp3Path);
    s.IfNewest(launch, [&] {
        if (failed && !cause.empty()) SetCause(s, JobKind::Normalize, cause);
        Publish(&s.m_norStatus, failed ? failed : kNormalizeDone);
    });
}

void NormalizeThread(JobState& s, const JobState::Launch& launch, std::unique_ptr<NormalizeParams> p) {
    const std::string temp = TempFolder();
    const RingtoneFormat& format = RingtoneFormatOf(p->mp3Path.c_str());
    if (format.loudness == LoudnessMethod::FfmpegGain) return NormalizeWithFfmpeg(s, launch, *p, format, temp);
    auto show = [&](int32_t status) { s.IfNewest(launch, [&] { Store(s.m_norStatus, status); }); };
    // mp3gain is never recorded in a pid slot.  A break ends the run that is
    // under way (the runner returns only once that mp3gain has ended) with
    // its failure value, and no further run starts: no run ever overlaps an
    // earlier one that may still be working on the file.
    //
    // mp3gain rewrites a file through "<file>.TMP" beside it; it is pointed
    // only at a file in the private working folder, and the evened-out copy
    // then replaces the page's file without following a link.
    const std::vector<NormalizeRun>& runs = NormalizeRuns();
    show(runs.front().running);
    struct stat original {};
    std::string cause;
    HeldFile heldCopy;
    const std::string work = NormalizeCopy(*p, temp, &original, &cause, &heldCopy);
    const bool onCopy = !work.empty() && work != p->mp3Path;
    Mp3Scan before, after;
    if (!work.empty()) Mp3Written(work, &before);
    int32_t failed = work.empty() ? runs.front().failed : 0;
    for (const NormalizeRun& run : runs) {
        if (failed) break;
        show(run.running);
        ConversionProgress report;
        ToolResult r = RunTool(NormalizeCommand(p->programFolder, run.options, work), nullptr, launch.Broken(),
                               ToolOutput::Discard, nullptr, [&](std::string_view chunk) { report.Feed(chunk); });
        if (!r.Succeeded()) {
            ReportFailure(JobName::Normalize, "mp3gain", p->mp3Path, r, report.LastMessage());
            failed = run.failed;
            if (r.outcome == ToolOutcome::NotStarted) {
                cause = Cause(kCauseToolMissing, ToolPath(p->programFolder, "mp3gain"));
            } else if (r.outcome == ToolOutcome::Ended) {
                const std::string folder = FolderOfPath(work);
                cause = report.NoRoom() || FolderIsFull(folder) ? Cause(kCauseNoRoom, folder)
                        : report.WriteFailed()                  ? Cause(kCauseCannotWrite, folder)
                                                                : Cause(kCauseUnreadable, p->mp3Path);
            }
        }
    }
    // The evened-out file holds the frames it held before, each whole.
    if (!failed && before.whole && !(Mp3Written(work, &after) && after.frames == before.frames)) {
        ReportJobFailure(JobName::Normalize, "mp3gain did not leave \"" + p->mp3Path + "\" whole");
        failed = runs.back().failed;
        cause = FolderIsFull(FolderOfPath(work)) ? Cause(kCauseNoRoom, FolderOfPath(work))
                                                 : Cause(kCauseIncomplete, p->mp3Path);
    }
    if (!failed && onCopy) {
        if (int err = ReplaceOwnFile(p->mp3Path, original, work)) {
            ReportJobFailure(JobName::Normalize,
                             "the evened-out copy could not replace \"" + p->mp3Path + "\": " + strerror(err));
            failed = runs.back().failed;
            cause = WriteCause(err, FolderOfPath(p->mp3Path), p->mp3Path);
        }
    }
    if (onCopy) unlink(work.c_str());
    if (!failed) NoteShareableFileReplaced(p->mp3Path);
    s.IfNewest(launch, [&] {
        if (failed && !cause.empty()) SetCause(s, JobKind::Normalize, cause);
        Publish(&s.m_norStatus, failed ? failed : kNormalizeDone);
    });
}

}  // namespace

bool LaunchTranscode(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& src, const std::string& mp3, const std::string& wav) {
    if (TakeOverHeadStart(state, src, mp3, wav)) return true;
    auto p = std::make_unique<TranscodeParams>(TranscodeParams{src, mp3, wav, programFolder});
    return LaunchCountedJob(
        state, JobName::Transcode,
        [](JobState& s) {
            Store(s.m_transcodePid, 0);
            Store(s.m_tsStatus, 0);
            Store(s.m_songLength, 0);
            Store(s.m_tsDuration, 0);
            s.SetFailure(JobKind::Transcode, {});
        },
        [p = std::move(p)](JobState& s, const JobState::Launch& l) mutable { TranscodeThread(s, l, std::move(p)); });
}

bool StartTranscodeHeadStart(const JobStatePtr& state, const std::string& programFolder,
                             const std::string& src) {
    if (src.empty() || !Exists(src)) return false;
    auto h = std::make_shared<HeadStart>();
    h->src = src;
    h->wav = MakePrivateFile(TempFolder(), "head-start", kWorkingWavExtension, &h->held);
    if (h->wav.empty()) return false;
    h->programFolder = programFolder;
    h->state = state;
    {
        std::lock_guard<std::mutex> lock(g_headStartMutex);
        if (g_headStart) g_headStart->breakFlag = true;
        g_headStart = h;
    }
    if (StartWorker([h]() mutable { HeadStartThread(std::move(h)); })) return true;
    std::lock_guard<std::mutex> lock(g_headStartMutex);
    if (g_headStart == h) g_headStart.reset();
    unlink(h->wav.c_str());
    return false;
}

bool LaunchWaveforms(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& wav) {
    auto p = std::make_unique<WaveformParams>(WaveformParams{wav, programFolder});
    return LaunchCountedJob(
        state, JobName::Waveform,
        [](JobState& s) {
            Store(s.m_waveformPid, 0);
            Store(s.m_wfStatus, 0);
            Store(s.m_songLength, 0);
            s.SetFailure(JobKind::Waveform, {});
        },
        [p = std::move(p)](JobState& s, const JobState::Launch& l) mutable { WaveformThread(s, l, std::move(p)); });
}

bool LaunchRingtone(const JobStatePtr& state, const std::string& programFolder,
                    const std::string& src, const std::string& out, int start, int end,
                    int fadeIn, int fadeOut) {
    auto reset = [](JobState& s) {
        Store(s.m_transcodePid, 0);
        Store(s.m_rtStatus, 0);
        s.SetFailure(JobKind::Ringtone, {});
    };
    // The name is taken now, on the caller's thread, so that a page learns
    // at once that it must pick another; a name the program's own working
    // folder holds may be cut into again.
    auto claim = std::make_unique<NewFileClaim>();
    int claimError = 0;
    if (!claim->Claim(out, TempFolder())) {
        claimError = errno;
        if (claimError == EEXIST) {
            // As a launch that never started: an older cut's status no
            // longer counts.
            state->BeginLaunch(static_cast<int>(JobName::Ringtone), reset);
            return false;
        }
    }
    auto p = std::make_unique<RingtoneParams>(
        RingtoneParams{src, out, start, end, programFolder, fadeIn, fadeOut, std::move(claim), claimError});
    return LaunchCountedJob(state, JobName::Ringtone, reset, [p = std::move(p)](JobState& s, const JobState::Launch& l) mutable {
        RingtoneThread(s, l, std::move(p));
    });
}

bool LaunchNormalize(const JobStatePtr& state, const std::string& programFolder,
                     const std::string& mp3) {
    auto p = std::make_unique<NormalizeParams>(NormalizeParams{mp3, programFolder});
    return LaunchCountedJob(
        state, JobName::Normalize,
        [](JobState& s) {
            Store(s.m_norStatus, 0);
            s.SetFailure(JobKind::Normalize, {});
        },
        [p = std::move(p)](JobState& s, const JobState::Launch& l) mutable { NormalizeThread(s, l, std::move(p)); });
}

void EndRecordedChildren(JobState& state) {
    for (std::atomic<uint32_t>* slot : {&state.m_transcodePid, &state.m_waveformPid}) {
        uint32_t pid = Load(*slot);
        if (pid != 0) SignalChildIfLive(static_cast<pid_t>(pid), SIGKILL);
    }
}

}  // namespace velmora
