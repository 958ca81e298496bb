// Fuzzes the renderer end to end on small files: the input is written as a
// WAV file and handed to the program's entry logic, then drawn once more at
// a zoom factor taken from the input, with the data size cut to what the
// file holds, so that the wide images get drawn from real samples too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ondula/driver.h"
#include "ondula/output_name.h"
#include "ondula/render.h"
#include "ondula/wav_header.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

struct Scratch {
    std::string dir;
    std::string wav;
    std::FILE* sink = nullptr;

    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ondula-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        wav = dir + "/in.wav";
        sink = std::fopen("/dev/null", "w");
        if (!sink) std::abort();
    }
    ~Scratch() {
        std::fclose(sink);
        std::remove(wav.c_str());
        for (int zoom = 1; zoom <= ondula::kMaxZoom; ++zoom) std::remove(ondula::output_name(wav, zoom).c_str());
        rmdir(dir.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static Scratch scratch;

    std::FILE* f = std::fopen(scratch.wav.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();

    const char* argv[] = {"ondula", scratch.wav.c_str()};
    const int code = ondula::run(2, argv, scratch.sink);
    if (code != 0 && code != 1) __builtin_trap();

    std::int32_t data_size = 0;
    std::FILE* in = std::fopen(scratch.wav.c_str(), "rb");
    if (!in) std::abort();
    const bool valid = ondula::read_wav_header(in, scratch.sink, &data_size);
    std::fclose(in);
    if (code == 0 && !valid) __builtin_trap();
    if (!valid) return 0;
    // A valid header whose samples are all in the file always draws.
    const std::int64_t held = static_cast<std::int64_t>(size) - ondula::kHeaderSize;
    if (code != 0 && data_size / 2 * 2 <= held) __builtin_trap();
    if (held < 2) return 0;

    const std::int32_t drawn = static_cast<std::int32_t>(held < data_size ? held : data_size);
    const int zoom = 1 + data[size - 1] % ondula::kMaxZoom;
    if (ondula::make_ondula(scratch.wav.c_str(), drawn, zoom, scratch.sink) != 0) __builtin_trap();
    return 0;
}
