#pragma once
// Test helpers: WAV files with any header field changed, scratch folders,
// and a run of the program's entry logic with its output captured.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ondula/driver.h"
#include "tests/support/temp_dir.h"

namespace ondula_test {

// The canonical header followed by the samples; every field can be set to a
// wrong value, `between` is spliced in after the 16 format bytes (a longer
// format chunk, a LIST chunk), and `data_size` defaults to the samples' bytes.
struct Wav {
    std::string riff = "RIFF";
    std::uint32_t riff_size = 0;  // 0: 36 + data bytes
    std::string wavefmt = "WAVEfmt ";
    std::uint32_t fmt_size = 16;
    std::int16_t format = 1;
    std::int16_t channels = 1;
    std::int32_t rate = 11025;
    std::int32_t byte_rate = 22050;
    std::int16_t align = 2;
    std::int16_t bits = 16;
    std::string between;
    std::string data_tag = "data";
    bool data_size_set = false;
    std::int32_t data_size = 0;
    std::vector<std::int16_t> samples;

    Wav& size(std::int32_t bytes) {
        data_size_set = true;
        data_size = bytes;
        return *this;
    }

    std::string bytes() const {
        std::string b;
        auto put = [&b](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i) & 0xff));
        };
        const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
        b += riff;
        put(riff_size ? riff_size : 36 + data_bytes, 4);
        b += wavefmt;
        put(fmt_size, 4);
        put(static_cast<std::uint16_t>(format), 2);
        put(static_cast<std::uint16_t>(channels), 2);
        put(static_cast<std::uint32_t>(rate), 4);
        put(static_cast<std::uint32_t>(byte_rate), 4);
        put(static_cast<std::uint16_t>(align), 2);
        put(static_cast<std::uint16_t>(bits), 2);
        b += between;
        b += data_tag;
        put(data_size_set ? static_cast<std::uint32_t>(data_size) : data_bytes, 4);
        for (std::int16_t s : samples) put(static_cast<std::uint16_t>(s), 2);
        return b;
    }
};

// Deterministic noise of the given peak amplitude.
inline std::vector<std::int16_t> noise(size_t count, int amplitude, std::uint32_t seed = 1) {
    std::vector<std::int16_t> out(count);
    std::uint32_t x = seed;
    for (auto& s : out) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<std::int16_t>(static_cast<int>(x >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return out;
}

// +a, -a, +a, ...: a deviation of a / 32767 over any even number of samples.
inline std::vector<std::int16_t> square(size_t count, int amplitude) {
    std::vector<std::int16_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(i % 2 ? -amplitude : amplitude);
    return out;
}

// Samples for a song of the given length in seconds.
inline size_t seconds(double s) { return static_cast<size_t>(s * 11025); }

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using velmora::testing::TempDir;

struct Outcome {
    int code;
    std::string out;
};

// Runs the program's entry logic in this process with the given arguments
// after the program name.
inline Outcome run_ondula(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"ondula"};
    for (const auto& a : args) argv.push_back(a.c_str());
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    const int code = ondula::run(static_cast<int>(argv.size()), argv.data(), out);
    std::fclose(out);
    Outcome o{code, std::string(buffer, length)};
    std::free(buffer);
    return o;
}

}  // namespace ondula_test
