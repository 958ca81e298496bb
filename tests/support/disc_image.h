#pragma once
// Disc images that the CD tests write for themselves: one .bin with raw
// 2352-byte frames and its .cue sheet.  Audio frames hold a known, smooth
// signal that depends on the frame's position on the disc, so a frame read
// from the wrong place, or with its bytes swapped, shows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

constexpr uint32_t kFrame = 2352;

// One track of a disc image: its length in frames, and whether it holds data.
struct ImageTrack {
    uint32_t frames;
    bool data = false;
};

struct DiscImage {
    std::string cue;
    std::string bin;
    std::vector<uint32_t> starts;  // start of every track, then the lead-out
};

// The bytes of audio frame `frame` of a disc: 588 stereo samples, 16-bit
// little-endian, left then right.
inline void AudioFrame(uint32_t frame, uint8_t* out) {
    for (uint32_t i = 0; i < 588; ++i) {
        const double k = double(frame) * 588 + i;
        const auto left = int16_t(std::lround(9000 * std::sin(k * 0.0627)));
        const auto right = int16_t(std::lround(7000 * std::sin(k * 0.0419 + 1.0)));
        out[4 * i + 0] = uint8_t(uint16_t(left));
        out[4 * i + 1] = uint8_t(uint16_t(left) >> 8);
        out[4 * i + 2] = uint8_t(uint16_t(right));
        out[4 * i + 3] = uint8_t(uint16_t(right) >> 8);
    }
}

inline std::vector<uint8_t> ExpectedAudio(uint32_t first, uint32_t frames) {
    std::vector<uint8_t> bytes(size_t(frames) * kFrame);
    for (uint32_t f = 0; f < frames; ++f) AudioFrame(first + f, bytes.data() + size_t(f) * kFrame);
    return bytes;
}

inline std::string Msf(uint32_t frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

// Writes <dir>/<name>.bin and <dir>/<name>.cue.  The image reader finds the
// .bin by the .cue's own name, so both share it.
inline DiscImage WriteDiscImage(const std::filesystem::path& dir, const std::string& name,
                                const std::vector<ImageTrack>& tracks) {
    DiscImage image;
    image.cue = (dir / (name + ".cue")).string();
    image.bin = (dir / (name + ".bin")).string();
    std::ofstream bin(image.bin, std::ios::binary);
    std::ofstream cue(image.cue);
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    std::vector<uint8_t> frame(kFrame);
    uint32_t at = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", t + 1);
        cue << "  TRACK " << number << (tracks[t].data ? " MODE1/2352\n" : " AUDIO\n")
            << "    INDEX 01 " << Msf(at) << "\n";
        image.starts.push_back(at);
        for (uint32_t f = 0; f < tracks[t].frames; ++f, ++at) {
            if (tracks[t].data) {
                std::fill(frame.begin(), frame.end(), uint8_t(0));
                std::fill(frame.begin() + 1, frame.begin() + 11, uint8_t(0xFF));  // sync
                frame[15] = 1;                                                     // mode 1
            } else {
                AudioFrame(at, frame.data());
            }
            bin.write(reinterpret_cast<const char*>(frame.data()), kFrame);
        }
    }
    image.starts.push_back(at);
    return image;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The WAV file a rip leaves: the 44-byte header of 44100 Hz, 2-channel,
// 16-bit PCM naming `dataSize` audio bytes (0 for the placeholder of a copy
// that did not finish), then `audio`.
inline std::vector<uint8_t> RippedWav(uint32_t dataSize, const std::vector<uint8_t>& audio) {
    std::vector<uint8_t> w;
    w.reserve(44 + audio.size());
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i) w.push_back(uint8_t(t[i]));
    };
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) w.push_back(uint8_t(v >> (8 * i)));
    };
    text("RIFF");
    le(dataSize + 36, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);       // PCM
    le(2, 2);       // channels
    le(44100, 4);   // samples per second
    le(176400, 4);  // bytes per second
    le(4, 2);       // bytes per sample frame
    le(16, 2);      // bits per sample
    text("data");
    le(dataSize, 4);
    w.insert(w.end(), audio.begin(), audio.end());
    return w;
}

// The discs the listing and rip tests share, written into `dir`: three
// audio tracks; two audio tracks and a data track; a single track; tracks
// that end inside a chunk of the rip; a track of no frames between two.
struct TestDiscs {
    DiscImage three, mixed, single, chunks, gap;

    static TestDiscs Write(const std::filesystem::path& dir) {
        TestDiscs d;
        d.three = WriteDiscImage(dir, "three", {{150}, {150}, {100}});
        d.mixed = WriteDiscImage(dir, "mixed", {{150}, {100}, {60, true}});
        d.single = WriteDiscImage(dir, "single", {{100}});
        d.chunks = WriteDiscImage(dir, "chunks", {{27}, {52}, {263}});
        d.gap = WriteDiscImage(dir, "gap", {{10}, {0}, {20}});
        return d;
    }
};

}  // namespace velmora::testing
