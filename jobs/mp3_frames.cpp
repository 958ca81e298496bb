/*
 * Decodes tags and headers straight from bytes in memory, and answers "nothing here" with a zero
 * length or false. A walk skips Id3v2Length bytes, reads a header, offers the first frame and its
 * sideInfo to ReadMp3InfoFrame, then steps on by each frame's length. Where the length comes back
 * 0, IsTrailingTag tells a proper end from junk.
 */
#include "jobs/mp3_frames.h"

namespace velmora {

Mp3FrameHeader ReadMp3FrameHeader(std::string_view b, size_t at) {
    Mp3FrameHeader h;
    if (at + 4 > b.size()) return h;
    const uint32_t w = Be32(b, at);
    if ((w & 0xFFE00000u) != 0xFFE00000u) return h;
    const int version = (w >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (w >> 17) & 3;    // 1 layer III
    const int bitrateIndex = (w >> 12) & 15;
    const int rateIndex = (w >> 10) & 3;
    const int padding = (w >> 9) & 1;
    const bool mono = ((w >> 6) & 3) == 3;
    // Bit rate index 0 states no rate, so no length could be worked out; index 15 and rate index 3
    // would read past the tables below.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return h;
    static const int kBitrates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kBitrates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int bitrate = (mpeg1 ? kBitrates1 : kBitrates2)[bitrateIndex] * 1000;
    h.word = w;
    h.sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    h.samples = mpeg1 ? 1152 : 576;
    // Division rounds down before the padding byte is added: 128 kbit/s at 44100 Hz gives 144 *
    // 128000 / 44100 = 417, or 418 when padded.
    h.length = size_t((mpeg1 ? 144 : 72) * bitrate / h.sampleRate + padding);
    h.sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return h;
}

size_t Id3v2Length(std::string_view b) {
    if (b.size() < 10 || b.substr(0, 3) != "ID3") return 0;
    // Seven bits count in each size byte, so 00 00 02 01 is 2 * 128 + 1 = 257. The result can
    // exceed the bytes at hand; callers compare it with the size.
    const size_t size = (size_t(uint8_t(b[6]) & 0x7F) << 21) | (size_t(uint8_t(b[7]) & 0x7F) << 14) |
                        (size_t(uint8_t(b[8]) & 0x7F) << 7) | size_t(uint8_t(b[9]) & 0x7F);
    const bool footer = uint8_t(b[5]) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

bool IsTrailingTag(std::string_view rest) {
    for (std::string_view tag : {"TAG", "APETAGEX", "LYRICSBEGIN"}) {
        if (rest.substr(0, tag.size()) == tag) return true;
    }
    return false;
}

bool ReadMp3InfoFrame(std::string_view frame, size_t sideInfo, Mp3InfoFrame* info) {
    size_t at = 4 + sideInfo;
    if (at + 8 > frame.size()) return false;
    const std::string_view id = frame.substr(at, 4);
    if (id != "Xing" && id != "Info") return false;
    const uint32_t flags = Be32(frame, at + 4);
    at += 8;
    *info = Mp3InfoFrame{};
    if (flags & 1) {
        // A frame cut short here is still an info frame; counts not reached stay -1.
        if (at + 4 > frame.size()) return true;
        info->frames = Be32(frame, at);
        at += 4;
    }
    if (flags & 2) {
        if (at + 4 > frame.size()) return true;
        info->bytes = Be32(frame, at);
        at += 4;
    }
    if (flags & 4) at += 100;
    if (flags & 8) at += 4;
    // The encoder's extension: its 9-byte version text, then 12 bytes, then
    // the delay and padding, 12 bits each.
    if (at + 24 <= frame.size()) {
        const std::string_view encoder = frame.substr(at, 4);
        info->encoderTag = encoder == "LAME" || encoder == "Lavf" || encoder == "Lavc";
        // The bytes 24 04 50 hold delay 0x240 = 576 and padding 0x450 = 1104. Both are filled in
        // even when encoderTag is false.
        const uint32_t v = uint32_t(uint8_t(frame[at + 21])) << 16 | uint32_t(uint8_t(frame[at + 22])) << 8 |
                           uint32_t(uint8_t(frame[at + 23]));
        info->delay = int64_t(v >> 12);
        info->padding = int64_t(v & 0xFFF);
    }
    return true;
}

}  // namespace velmora
