#pragma once
// The pieces of an MP3 file: its leading ID3v2 tag, MPEG audio layer III
// frame headers, and the leading "Xing"/"Info" frame some encoders write in
// place of the first audio frame.  Pure logic over the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

inline uint32_t Be32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

struct Mp3FrameHeader {
    uint32_t word = 0;
    size_t length = 0;  // 0: no layer III frame header here
    int samples = 0;
    int sampleRate = 0;
    size_t sideInfo = 0;  // bytes of side information after the 4-byte header
};

// A layer III frame header at `at`, or length 0.
Mp3FrameHeader ReadMp3FrameHeader(std::string_view b, size_t at);

// The length of the ID3v2 tag `b` starts with (0 when none).
size_t Id3v2Length(std::string_view b);

// What may follow the last frame of a whole file.
bool IsTrailingTag(std::string_view rest);

// The leading "Xing"/"Info" frame's contents.
struct Mp3InfoFrame {
    int64_t frames = -1;     // -1 when it gives none
    int64_t bytes = -1;      // -1 when it gives none
    bool encoderTag = false; // the encoder's extension names a known encoder
    int64_t delay = 0;       // the encoder's delay and padding, in samples
    int64_t padding = 0;
};
// Whether `frame` (with `sideInfo` bytes of side information) is such a
// frame, and what it says.
bool ReadMp3InfoFrame(std::string_view frame, size_t sideInfo, Mp3InfoFrame* info);

}  // namespace velmora
