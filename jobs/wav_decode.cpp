#include "jobs/wav_decode.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/program_paths.h"
#include "jobs/mp3_cut_start.h"
#include "jobs/output_checks.h"
#include "jobs/temp_files.h"

namespace velmora {
namespace {

constexpr int64_t kBytesPerSecond = 22050;  // 11025 mono 16-bit frames

// Whether `bytes` of bare samples are what a run that reported `report`
// decoded, within a quarter of a second (its report counts whole codec
// frames of the source).
bool SamplesWritten(uint64_t bytes, const ConversionProgress& report) {
    if (bytes % 2 != 0) return false;
    if (report.DoneUs() <= 0) return true;
    const int64_t expected = report.DoneUs() * kBytesPerSecond / 1000000;
    return std::llabs(int64_t(bytes) - expected) <= kBytesPerSecond / 4;
}

void Put32(char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = char(v >> (8 * i) & 0xFF);
}

// How `src` is decoded: its length when its frames tell it, and the second
// half's lead-in plan when it is a song to decode in halves.
struct Halves {
    bool use = false;
    int64_t songCs = 0;  // 0: not known from the frames
    int64_t splitSeconds = 0;
    int sampleRate = 0;
    Mp3CutStart lead;
};

Halves PlanHalves(const std::string& src) {
    Halves h;
    const bool twoCores = std::thread::hardware_concurrency() >= 2;
    // One walk of the frames gives the length and, from it, the lead-in.
    h.lead = FindMp3CutStartInFile(src, [&](int64_t songCs) -> int64_t {
        h.songCs = songCs;
        // The WAV must stay within its 4 GiB sizes: a day of samples is 1.9 GB.
        if (!twoCores || songCs < kHalvesFromCs || songCs >= 24 * 3600 * 100) return -1;
        h.splitSeconds = songCs / 200;
        return (h.splitSeconds - kHalfLeadSeconds) * 100;
    });
    h.sampleRate = h.lead.sampleRate;
    h.use = h.lead.found;
    return h;
}

// The song's length for the page: from its frames when they told it (exact,
// and known before ffmpeg has started), else as ffmpeg reports it.
int64_t LengthCs(int64_t fromFrames, const ConversionProgress& report) {
    return fromFrames > 0 ? fromFrames : report.DurationUs() / 10000;
}

WavDecode DecodeInOne(const std::string& programFolder, const std::string& src, const std::string& wav,
                      int64_t songCs, std::atomic<uint32_t>* pidSlot, const std::atomic<bool>& breakFlag,
                      const DecodeOutput& onOutput) {
    WavDecode d;
    d.result = RunTool(TranscodeCommand(programFolder, src, "", wav), pidSlot, breakFlag, ToolOutput::Discard,
                       nullptr, [&](std::string_view chunk) {
                           d.progress.Feed(chunk);
                           if (onOutput) onOutput(chunk, LengthCs(songCs, d.progress), d.progress.Percent());
                       });
    d.whole = d.result.Succeeded() && !d.progress.WriteFailed() && WavWritten(wav, d.progress);
    return d;
}

WavDecode DecodeInHalves(const std::string& programFolder, const std::string& src, const std::string& wav,
                         const Halves& plan, const std::string& pcm, std::atomic<uint32_t>* pidSlot,
                         const std::atomic<bool>& breakFlag, const DecodeOutput& onOutput) {
    WavDecode d;
    d.halves = true;
    // The second half: its own break flag, set on a break or when the
    // first half ends badly.
    std::atomic<bool> stopSecond{false};
    std::atomic<int64_t> secondDoneUs{0};
    std::atomic<uint32_t> secondPid{0};
    ConversionProgress second;
    ToolResult secondResult;
    std::mutex m;
    std::condition_variable cv;
    bool secondEnded = false;
    std::thread runner([&] {
        secondResult = RunTool(SecondHalfCommand(programFolder, src, plan.lead, pcm), &secondPid, stopSecond,
                               ToolOutput::Discard, nullptr, [&](std::string_view chunk) {
                                   second.Feed(chunk);
                                   secondDoneUs.store(second.DoneUs(), std::memory_order_relaxed);
                               });
        std::lock_guard<std::mutex> lock(m);
        secondEnded = true;
        cv.notify_all();
    });
    auto share = [&] {
        return ShareDone(d.progress.DoneUs() + secondDoneUs.load(std::memory_order_relaxed), d.progress.DurationUs());
    };
    ToolResult first = RunTool(FirstHalfCommand(programFolder, src, plan.splitSeconds, plan.sampleRate, wav), pidSlot,
                               breakFlag, ToolOutput::Discard, nullptr, [&](std::string_view chunk) {
                                   d.progress.Feed(chunk);
                                   if (onOutput) onOutput(chunk, plan.songCs, share());
                               });
    if (!first.Succeeded()) stopSecond = true;
    {
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return secondEnded; })) {
            if (breakFlag.load(std::memory_order_relaxed)) stopSecond = true;
            lock.unlock();
            if (onOutput) onOutput({}, plan.songCs, share());
            lock.lock();
        }
    }
    runner.join();
    // The second half's last progress may have come after the last report.
    if (onOutput) onOutput({}, plan.songCs, share());

    if (first.outcome == ToolOutcome::Stopped || secondResult.outcome == ToolOutcome::Stopped) {
        // A break, or the first half gone wrong: the first half tells which.
        d.result = first.outcome == ToolOutcome::Stopped || first.Succeeded() ? ToolResult{ToolOutcome::Stopped, -1}
                                                                            : first;
        return d;
    }
    if (!first.Succeeded() || d.progress.WriteFailed()) {
        d.result = first;
        return d;
    }
    struct stat st;
    if (!secondResult.Succeeded() || second.WriteFailed() || stat(pcm.c_str(), &st) != 0 ||
        !SamplesWritten(uint64_t(st.st_size), second)) {
        // ffmpeg's reason is the second run's; the song's length stays the first's.
        d.result = secondResult;
        d.progress = second;
        return d;
    }
    d.result = first;
    if (!WavWritten(wav, d.progress)) return d;
    d.joinError = AppendSamplesToWav(wav, pcm);
    d.whole = d.joinError == 0;
    return d;
}

}  // namespace

bool WavWritten(const std::string& wav, const ConversionProgress& report) {
    const int fd = open(wav.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char header[44];
    struct stat st;
    const bool read44 = pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) && fstat(fd, &st) == 0;
    close(fd);
    uint32_t data = 0;
    if (!read44 || !WavIsWhole(std::string_view(header, sizeof header), uint64_t(st.st_size), &data)) return false;
    return SamplesWritten(data, report);
}

int AppendSamplesToWav(const std::string& wav, const std::string& pcm) {
    const int out = open(wav.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) return errno;
    const int in = open(pcm.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        const int err = errno;
        close(out);
        return err;
    }
    int err = 0;
    char header[44];
    struct stat wst, pst;
    uint32_t data = 0;
    if (pread(out, header, sizeof header, 0) != ssize_t(sizeof header) || fstat(out, &wst) != 0 ||
        fstat(in, &pst) != 0) {
        err = errno ? errno : EIO;
    } else if (!WavIsWhole(std::string_view(header, sizeof header), uint64_t(wst.st_size), &data) ||
               pst.st_size % 2 != 0) {
        err = EINVAL;
    } else if (uint64_t(data) + uint64_t(pst.st_size) > 0xFFFFFFFFull - 36) {
        err = EFBIG;
    } else {
        const uint32_t total = data + uint32_t(pst.st_size);
        Put32(header + 4, 36 + total);
        Put32(header + 40, total);
        if (pwrite(out, header, sizeof header, 0) != ssize_t(sizeof header)) err = errno ? errno : EIO;
        loff_t from = 0, to = loff_t(sizeof header) + data;
        size_t left = size_t(pst.st_size);
        bool copyRange = true;
        std::string buffer;
        while (err == 0 && left > 0) {
            ssize_t n = -1;
            if (copyRange) {
                n = copy_file_range(in, &from, out, &to, left, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    copyRange = false;
                    continue;
                }
            } else {
                buffer.resize(std::min<size_t>(left, 1 << 20));
                n = pread(in, buffer.data(), buffer.size(), from);
                if (n > 0) {
                    const ssize_t w = pwrite(out, buffer.data(), size_t(n), to);
                    if (w >= 0 && w < n) errno = ENOSPC;  // a short write: the disk is full
                    if (w != n) {
                        n = -1;
                    } else {
                        from += n;
                        to += n;
                    }
                }
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            else if (n == 0) err = EIO;  // the file shrank meanwhile
            else left -= size_t(n);
        }
    }
    close(in);
    if (close(out) != 0 && err == 0) err = errno;
    return err;
}

WavDecode DecodeWorkingWav(const std::string& programFolder, const std::string& src, const std::string& wav,
                           std::atomic<uint32_t>* pidSlot, const std::atomic<bool>& breakFlag,
                           const DecodeOutput& onOutput) {
    const Halves plan = PlanHalves(src);
    if (plan.songCs > 0 && onOutput) onOutput({}, plan.songCs, 0);
    const std::string pcm = plan.use ? MakePrivateFile(TempFolder(), "second-half", ".pcm") : std::string();
    if (pcm.empty()) return DecodeInOne(programFolder, src, wav, plan.songCs, pidSlot, breakFlag, onOutput);
    WavDecode d;
    try {
        d = DecodeInHalves(programFolder, src, wav, plan, pcm, pidSlot, breakFlag, onOutput);
    } catch (const std::system_error&) {
        // No thread for the second half: one run does it all.
        unlink(pcm.c_str());
        return DecodeInOne(programFolder, src, wav, plan.songCs, pidSlot, breakFlag, onOutput);
    }
    unlink(pcm.c_str());
    return d;
}

}  // namespace velmora
