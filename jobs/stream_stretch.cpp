#include "jobs/stream_stretch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/program_paths.h"
#include "common/worker.h"
#include "jobs/peak_store.h"
#include "jobs/tool_commands.h"
#include "jobs/tool_runner.h"

namespace velmora {
namespace {

// The working WAV's rate: the stretch's frames line up with its frames.
constexpr uint32_t kWorkingRate = 11025;
// Longer than any part the page opens with, and short enough to be decoded
// in a moment.
constexpr int kMaxStretchCs = 10 * 60 * 100;

// Reads the mono 16-bit samples of the WAV at `path`; false when it is not
// one at the working rate.
bool ReadSamples(const std::string& path, std::vector<int16_t>* out) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::vector<uint8_t> bytes;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
    }
    close(fd);
    if (!ok) return false;
    WavLayout layout;
    std::string error;
    if (!ParseWavLayout(bytes.data(), bytes.size(), bytes.size(), &layout, &error) || layout.channels != 1 ||
        layout.rate != kWorkingRate)
        return false;
    out->resize(static_cast<size_t>(layout.frames));
    const uint8_t* p = bytes.data() + layout.dataOffset;
    for (size_t i = 0; i < out->size(); ++i, p += 2)
        (*out)[i] = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    return true;
}

void StretchThread(JobState::Launch launch, std::shared_ptr<PeakStore> peaks,
                   std::string programFolder, std::string src, std::string wav, int startCs, int endCs) {
    const std::string temp = TempFolder();
    if (temp.empty()) return;
    std::string scratch = temp + "stretch-XXXXXX.part";
    const int fd = mkostemps(scratch.data(), 5, O_CLOEXEC);
    if (fd < 0) return;
    close(fd);
    const ToolResult r =
        RunTool(StretchCommand(programFolder, src, startCs, endCs - startCs, scratch), nullptr, launch.Broken());
    std::vector<int16_t> samples;
    const bool read = r.Succeeded() && ReadSamples(scratch, &samples);
    unlink(scratch.c_str());
    if (!read) {
        if (r.outcome != ToolOutcome::Stopped)
            std::fprintf(stderr, "velmora: the stretch %d-%d of \"%s\" could not be decoded ahead\n", startCs, endCs,
                         src.c_str());
        return;
    }
    if (Load(launch.Broken())) return;  // cancelled meanwhile: the page no longer asks
    const uint64_t first = static_cast<uint64_t>(startCs) * kWorkingRate / 100;
    peaks->SetStretch(wav, first, kWorkingRate, std::move(samples));
}

}  // namespace

bool LaunchStretchDecode(const JobStatePtr& state, const std::shared_ptr<PeakStore>& peaks,
                         const std::string& programFolder, const std::string& src, const std::string& wav,
                         int startCs, int endCs) {
    if (!peaks || src.empty() || wav.empty() || startCs < 0 || endCs <= startCs || endCs - startCs > kMaxStretchCs)
        return false;
    // Only a song in a regular file: the stretch is sought in it, and a
    // second reader of a named pipe would take bytes from the transcode
    // that reads it.  stat() opens nothing, so no writer is waited for.
    struct stat st {};
    if (stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Broken by a break as any job is; it writes none of the page's fields.
    JobState::Launch launch = state->BeginUncounted();
    return StartWorker([=]() { StretchThread(launch, peaks, programFolder, src, wav, startCs, endCs); });
}

}  // namespace velmora
