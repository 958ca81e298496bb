// The rip job: copies one audio track into a WAV file on a worker thread.
#include "cd/rip_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include "cd/cd_text.h"
#include "cd/disc_access.h"
#include "cd/wav_writer.h"
#include "common/new_file.h"
#include "common/worker.h"

namespace velmora {
namespace {

constexpr int kReadAttempts = 3;
constexpr uint32_t kTraceEvery = 5;  // chunks between two trace lines

// One whole line, flushed, so a reader of standard output never sees half of
// it or a line mixed with another thread's output.
void Trace(std::FILE* out, uint32_t address, uint32_t framesLeft) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%d: %d\n", int(address), int(framesLeft));
    flockfile(out);
    std::fwrite(line, 1, size_t(n), out);
    std::fflush(out);
    funlockfile(out);
}

// Releases what the worker holds on every way out.
struct RipResources {
    CdAudioLibrary* library = nullptr;
    HCDROM cd = 0;
    TRACKBUF* buffer = nullptr;
    std::FILE* file = nullptr;
    ~RipResources() {
        if (file) std::fclose(file);
        if (cd) library->CloseCDHandle(cd);
        std::free(buffer);
    }
};

bool StopRequested(const JobState& state, const JobState::Launch& launch) {
    if (launch.Broken().load(std::memory_order_relaxed)) return true;
    // A window that is gone will never read the file; stop as on a break.
    return state.m_windowGone.load(std::memory_order_relaxed);
}

// One read of `frames` frames at `address`, up to three attempts.
bool ReadChunk(CdAudioLibrary& library, HCDROM cd, TRACKBUF* b, uint32_t address, uint32_t frames) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        b->startFrame = address;
        b->numFrames = frames;
        b->len = 0;
        b->startOffset = 0;
        if (library.ReadCDAudioLBA(cd, b) != 1) continue;
        // What the library says it delivered must lie inside the data area.
        if (b->startOffset < 0 || uint64_t(uint32_t(b->startOffset)) + b->len > b->maxLen ||
            uint64_t(uint32_t(b->startOffset)) + b->len > sizeof b->buf)
            continue;
        return true;
    }
    return false;
}

}  // namespace

void RipThread(JobState& state, const JobState::Launch& launch, const RipJobParams& p, RipEnvironment env) {
    std::atomic<int32_t>& status = state.m_ripStatus;
    // Release order so that a reader who sees a status also sees the file
    // behind it; only while no later copy has been launched.
    auto setStatus = [&](int32_t v) { state.IfNewest(launch, [&] { status.store(v, std::memory_order_release); }); };
    // A failure: why on standard error, then the status.
    auto fail = [&](int32_t code, const std::string& why) {
        ReportJobFailure(JobName::Rip, why);
        setStatus(code);
    };
    if (!env.library) env.library = DefaultCdLibrary();
    std::FILE* trace = env.trace ? env.trace : stdout;

    const int drive = IndexFromText(p.driveText);
    const int track = IndexFromText(p.trackText);
    setStatus(0);

    CdAudioLibrary& library = *env.library;
    RipResources held;
    held.library = &library;
    TOC toc;
    const std::string driveName = "drive " + std::to_string(drive);
    switch (OpenDisc(library, drive, &toc, &held.cd)) {
    case DiscOpen::BadDrive: return fail(kRipBadDrive, "there is no " + driveName);
    case DiscOpen::NoHandle: return fail(kRipNoHandle, driveName + " could not be opened");
    case DiscOpen::NoDisc: return fail(kRipNoDisc, driveName + " holds no disc it can read");
    case DiscOpen::Ok: break;
    }
    const std::string trackName = "track " + std::to_string(track + 1);
    if (track < 0 || track >= toc.lastTrack) return fail(kRipBadTrack, "the disc has no " + trackName);
    if (TocEntryIsData(toc, track)) return fail(kRipDataTrack, trackName + " holds data, not sound");

    const uint32_t start = TocEntryAddress(toc, track);
    const uint32_t length = TocEntryAddress(toc, track + 1) - start;

    held.buffer = static_cast<TRACKBUF*>(env.allocate ? env.allocate(sizeof(TRACKBUF))
                                                      : std::calloc(1, sizeof(TRACKBUF)));
    if (!held.buffer) return fail(kRipNoBuffer, "there was no memory to copy " + trackName + " with");
    TRACKBUF* b = held.buffer;
    b->maxLen = kTrackBufDataBytes;

    // The page may name a folder others can write to: the file is made
    // without following a symbolic link and replaces only our own earlier copy.
    const std::string cannotWrite = "\"" + p.wavPath + "\" could not be written";
    const int fd = CreateOrRewriteOwnFile(p.wavPath, O_RDWR);
    if (fd < 0) return fail(kRipFileError, cannotWrite + ": " + std::strerror(errno));
    held.file = fdopen(fd, "w+b");
    if (!held.file) {
        close(fd);
        return fail(kRipFileError, cannotWrite);
    }
    WriteWavHeader(held.file, 0);

    uint32_t address = start, left = length, done = 0, written = 0, chunks = 0;
    uint32_t chunk = kTrackBufFrames;
    while (left != 0) {
        if (chunks++ % kTraceEvery == 0) Trace(trace, address, left);
        if (left < chunk) chunk = left;
        if (!ReadChunk(library, held.cd, b, address, chunk))
            return fail(kRipReadError, "the disc could not be read at sector " + std::to_string(address));
        // A short write means a full disk or a vanished file: the copy is
        // not whole, so it must not end as a success.
        if (std::fwrite(b->buf + b->startOffset, 1, b->len, held.file) != b->len)
            return fail(kRipFileError, cannotWrite + " whole");
        address += chunk;
        done += chunk;
        left -= chunk;
        written += b->len;
        if (left != 0) {
            setStatus(int32_t(uint64_t(done) * 100 / length));
            // The last chunk completes the file; a break that comes with it
            // changes nothing any more.
            if (StopRequested(state, launch)) return setStatus(kRipBroken);
        }
    }

    const bool headerWritten = WriteWavHeader(held.file, written);
    const bool closed = std::fclose(held.file) == 0;
    held.file = nullptr;
    if (!headerWritten || !closed) return fail(kRipFileError, cannotWrite + " whole");
    setStatus(kRipDone);
}

bool LaunchRip(const JobStatePtr& state, const std::string& drive, const std::string& track,
               const std::string& wav, RipEnvironment env) {
    RipJobParams params{drive, track, wav};
    return LaunchCountedJob(state, JobName::Rip, [](JobState& s) { Store(s.m_ripStatus, 0); },
                            [params = std::move(params), env = std::move(env)](JobState& s, const JobState::Launch& l) mutable {
                                RipThread(s, l, params, std::move(env));
                            });
}

bool LaunchRip(const JobStatePtr& state, const std::string& drive, const std::string& track,
               const std::string& wav) {
    return LaunchRip(state, drive, track, wav, RipEnvironment{});
}

}  // namespace velmora
