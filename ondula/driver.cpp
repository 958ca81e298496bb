// The program's entry logic: one argument, a valid header, then the zoom-1
// image and the image at the song's own zoom factor, then the length.
#include "ondula/driver.h"

#include "ondula/render.h"
#include "ondula/wav_header.h"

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

    // The zoom-1 image, then the image at the song's zoom factor, both from
    // one read of the samples.  At zoom factor 1 the same image is drawn
    // twice and the file simply written a second time.
    const int zooms[2] = {1, zoom};
    const int failed = make_ondulas(path, data_size, zooms, 2, out);
    if (failed >= 0) {
        std::fprintf(out, "Error: Could not generate zf%d waveform\n", zooms[failed]);
        return 1;
    }
    std::fprintf(out, "%d", length);
    return 0;
}

}  // namespace ondula
