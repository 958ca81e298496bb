#include "jobs/output_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora {
namespace {

uint32_t Be32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}
uint32_t Le32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

struct FrameHeader {
    size_t length = 0;
    int samples = 0;
    int sampleRate = 0;
    size_t sideInfo = 0;  // bytes of side information after the 4-byte header
};

// A layer III frame header at `at`, or length 0.
FrameHeader ReadFrameHeader(std::string_view b, size_t at) {
    FrameHeader h;
    if (at + 4 > b.size()) return h;
    const uint32_t w = Be32(b, at);
    if ((w & 0xFFE00000u) != 0xFFE00000u) return h;
    const int version = (w >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (w >> 17) & 3;    // 1 layer III
    const int bitrateIndex = (w >> 12) & 15;
    const int rateIndex = (w >> 10) & 3;
    const int padding = (w >> 9) & 1;
    const bool mono = ((w >> 6) & 3) == 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return h;
    static const int kBitrates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kBitrates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int bitrate = (mpeg1 ? kBitrates1 : kBitrates2)[bitrateIndex] * 1000;
    h.sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    h.samples = mpeg1 ? 1152 : 576;
    h.length = size_t((mpeg1 ? 144 : 72) * bitrate / h.sampleRate + padding);
    h.sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return h;
}

size_t Id3v2Length(std::string_view b) {
    if (b.size() < 10 || b.substr(0, 3) != "ID3") return 0;
    const size_t size = (size_t(uint8_t(b[6]) & 0x7F) << 21) | (size_t(uint8_t(b[7]) & 0x7F) << 14) |
                        (size_t(uint8_t(b[8]) & 0x7F) << 7) | size_t(uint8_t(b[9]) & 0x7F);
    const bool footer = uint8_t(b[5]) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

// What may follow the last frame of a whole file.
bool IsTrailingTag(std::string_view rest) {
    for (std::string_view tag : {"TAG", "APETAGEX", "LYRICSBEGIN"}) {
        if (rest.substr(0, tag.size()) == tag) return true;
    }
    return false;
}

// The leading "Xing"/"Info" frame: its frame count (-1 when it gives none)
// and the encoder's delay and padding in samples.
bool ReadInfoFrame(std::string_view frame, size_t sideInfo, int64_t* frames, int64_t* trim) {
    size_t at = 4 + sideInfo;
    if (at + 8 > frame.size()) return false;
    const std::string_view id = frame.substr(at, 4);
    if (id != "Xing" && id != "Info") return false;
    const uint32_t flags = Be32(frame, at + 4);
    at += 8;
    *frames = -1;
    if (flags & 1) {
        if (at + 4 > frame.size()) return true;
        *frames = Be32(frame, at);
        at += 4;
    }
    if (flags & 2) at += 4;
    if (flags & 4) at += 100;
    if (flags & 8) at += 4;
    // The encoder's extension: delay and padding, 12 bits each, 21 bytes
    // after its 9-byte version text.
    if (at + 24 <= frame.size()) {
        const uint32_t v = uint32_t(uint8_t(frame[at + 21])) << 16 | uint32_t(uint8_t(frame[at + 22])) << 8 |
                           uint32_t(uint8_t(frame[at + 23]));
        *trim = int64_t(v >> 12) + int64_t(v & 0xFFF);
    }
    return true;
}

}  // namespace

Mp3Scan ScanMp3(std::string_view b) {
    Mp3Scan scan;
    size_t at = Id3v2Length(b);
    if (at > b.size()) return scan;
    int64_t infoFrames = -1, trim = 0;
    bool first = true;
    while (at < b.size()) {
        const FrameHeader h = ReadFrameHeader(b, at);
        if (h.length == 0) {
            if (!IsTrailingTag(b.substr(at))) return scan;
            break;
        }
        if (at + h.length > b.size()) return scan;  // cut off inside a frame
        if (scan.sampleRate != 0 && h.sampleRate != scan.sampleRate) return scan;
        scan.sampleRate = h.sampleRate;
        if (!(first && ReadInfoFrame(b.substr(at, h.length), h.sideInfo, &infoFrames, &trim))) {
            ++scan.frames;
            scan.samples += h.samples;
        }
        first = false;
        at += h.length;
    }
    if (infoFrames >= 0 && infoFrames != scan.frames) return scan;
    scan.samples = scan.samples > trim ? scan.samples - trim : 0;
    scan.whole = scan.frames > 0 || infoFrames == 0;
    return scan;
}

bool WavIsWhole(std::string_view b, uint64_t fileSize, uint32_t* dataBytes) {
    if (b.size() < 44 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE" || b.substr(36, 4) != "data") {
        return false;
    }
    const uint32_t data = Le32(b, 40);
    if (uint64_t(data) + 44 != fileSize || uint64_t(Le32(b, 4)) + 8 != fileSize) return false;
    *dataBytes = data;
    return true;
}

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
    const int64_t wanted = wantedCs * sampleRate / 100;
    return std::llabs(samples - wanted) <= 1152;
}

}  // namespace velmora
