/*
 * Checks finished audio by its structure instead of by the tool's exit code. ScanMp3 needs all the
 * file's bytes, which ReadWholeFile can load, while WavIsWhole needs just the header and the
 * file's size. The sample count and rate from a scan can then go to LastsWithinAFrame to compare
 * the length with the one asked for.
 */
#include "jobs/output_checks.h"

#include "jobs/mp3_frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora {
namespace {

uint32_t Le32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

}  // namespace

Mp3Scan ScanMp3(std::string_view b) {
    // `whole` stays false until the last step, so each early return reports a broken file, though
    // its counts may be partly filled.
    Mp3Scan scan;
    size_t at = Id3v2Length(b);
    if (at > b.size()) return scan;
    int64_t infoFrames = -1, trim = 0;
    bool first = true;
    while (at < b.size()) {
        const Mp3FrameHeader h = ReadMp3FrameHeader(b, at);
        if (h.length == 0) {
            if (!IsTrailingTag(b.substr(at))) return scan;
            break;
        }
        if (at + h.length > b.size()) return scan;  // cut off inside a frame
        if (scan.sampleRate != 0 && h.sampleRate != scan.sampleRate) return scan;
        scan.sampleRate = h.sampleRate;
        Mp3InfoFrame info;
        // Tried on the first frame alone; a later frame with the same mark counts as sound.
        if (first && ReadMp3InfoFrame(b.substr(at, h.length), h.sideInfo, &info)) {
            infoFrames = info.frames;
            trim = info.delay + info.padding;
        } else {
            ++scan.frames;
            scan.samples += h.samples;
        }
        first = false;
        at += h.length;
    }
    // A file cut exactly between two frames walks cleanly to its end; the info frame's count is
    // what exposes it.
    if (infoFrames >= 0 && infoFrames != scan.frames) return scan;
    scan.samples = scan.samples > trim ? scan.samples - trim : 0;
    // No audio frames passes just when an info frame states a count of 0.
    scan.whole = scan.frames > 0 || infoFrames == 0;
    return scan;
}

bool WavIsWhole(std::string_view b, uint64_t fileSize, uint32_t* dataBytes) {
    if (b.size() < 44 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE" || b.substr(36, 4) != "data") {
        return false;
    }
    const uint32_t data = Le32(b, 40);
    // With 1000 data bytes the file is 1044 long and the RIFF size 1036. Widening to 64 bits keeps
    // sizes near 4 GiB from wrapping.
    if (uint64_t(data) + 44 != fileSize || uint64_t(Le32(b, 4)) + 8 != fileSize) return false;
    *dataBytes = data;
    return true;
}

// Reads from the descriptor's current position and leaves it open; after a failure `bytes` keeps
// what was read so far.
bool ReadWholeFd(int fd, std::string* bytes) {
    bytes->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes->append(buf, size_t(n));
    }
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ReadWholeFd(fd, bytes);
    close(fd);
    return ok;
}

bool LastsWithinAFrame(int64_t samples, int sampleRate, int64_t wantedCs) {
    if (sampleRate <= 0) return false;
    // 250 hundredths at 44100 Hz is 110250 samples, so 109098 to 111402 pass.
    const int64_t wanted = wantedCs * sampleRate / 100;
    return std::llabs(samples - wanted) <= 1152;
}

}  // namespace velmora
