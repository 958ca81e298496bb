#pragma once
// A long WAV source for the fault tests, written directly (no tool
// involved); and the bytes of a file, for before/after comparisons.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"

namespace velmora::testing {

// A canonical 16-bit mono PCM WAV of `seconds` at `rate`, holding a tone, so
// that ffmpeg has minutes of real work to do on it.
inline void WriteToneWav(const std::filesystem::path& path, int seconds, uint32_t rate,
                         double hz = 440) {
    const uint32_t samples = uint32_t(seconds) * rate;
    const uint32_t dataBytes = samples * 2;
    std::string bytes;
    bytes.reserve(44 + dataBytes);
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(char(v >> (8 * i)));
    };
    bytes += "RIFF";
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(dataBytes, 4);
    for (uint32_t i = 0; i < samples; ++i)
        put(uint16_t(int16_t(std::lround(12000 * std::sin(2 * M_PI * hz * i / rate)))), 2);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace velmora::testing
