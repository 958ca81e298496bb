// The program's entry logic: one argument, a valid header, then the zoom-1
// image and the image at the song's own zoom factor, then the length.
#include "ondula/ondula.h"

namespace ondula {

namespace {

void print_usage(const char* program, std::FILE* out) {
    std::fprintf(out,
                 "Usage: \"%s\" input_file\n"
                 " - input_file : WAV PCM Mono/11025Hz/16bits audio file\n"
                 "\n"
                 "Example:\n"
                 " \"%s\" \"in.wav\"\n"
                 "\n",
                 program, program);
}

}  // namespace

int run(int argc, const char* const* argv, std::FILE* out) {
    if (argc != 2) {
        print_usage(argc > 0 && argv[0] ? argv[0] : "ondula", out);
        return 1;
    }
    const char* path = argv[1];

    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::fprintf(out, "Error: Cannot open input file: %s\n", path);
        return 1;
    }
    std::int32_t data_size = 0;
    const bool valid = read_wav_header(in, out, &data_size);
    std::fclose(in);
    if (!valid) return 1;

    const int length = song_length(data_size);
    const int zoom = zoom_factor(length);

    if (make_ondula(path, data_size, 1, out) == 1) {
        std::fprintf(out, "Error: Could not generate zf1 waveform\n");
        return 1;
    }
    // At zoom factor 1 this draws the same image again; the file is simply
    // written a second time.
    if (make_ondula(path, data_size, zoom, out) == 1) {
        std::fprintf(out, "Error: Could not generate zf%d waveform\n", zoom);
        return 1;
    }
    std::fprintf(out, "%d", length);
    return 0;
}

}  // namespace ondula
