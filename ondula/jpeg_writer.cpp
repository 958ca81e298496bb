// JPEG output through libjpeg (6b interface): quality 95 with baseline
// tables, no smoothing, the fast integer transform, and full-resolution
// colour in all three components; one scanline per call.
#include "ondula/jpeg_writer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "ondula/output_name.h"
#include "ondula/render.h"

namespace ondula {

namespace {

constexpr JSAMPLE kBar[3] = {255, 227, 40};
constexpr JSAMPLE kBackground[3] = {0, 0, 0};

// Owns the compressor from its creation on, so that every early return
// destroys it.
struct Compressor {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    Compressor() {
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
    }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

bool write_waveform_jpeg(const char* wav_path, int zoom, const double* heights, int width, std::FILE* out) {
    Compressor c;

    const size_t name_size = output_name_size(wav_path, zoom);
    std::unique_ptr<char[], FreeDeleter> name(static_cast<char*>(std::malloc(name_size)));
    if (!name) {
        std::fprintf(out, "Error: cannot alloc %d bytes of memory for jpg_file\n", static_cast<int>(name_size));
        return false;
    }
    fill_output_name(name.get(), name_size, wav_path, zoom);

    std::FILE* file = std::fopen(name.get(), "wb");
    if (!file) {
        std::fprintf(out, "Error: Cannot open output file: %s\n", name.get());
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_guard(file, std::fclose);

    jpeg_stdio_dest(&c.cinfo, file);
    c.cinfo.image_width = static_cast<JDIMENSION>(width);
    c.cinfo.image_height = kHeight;
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, 95, TRUE);
    c.cinfo.smoothing_factor = 0;
    c.cinfo.dct_method = JDCT_IFAST;
    for (int i = 0; i < 3; ++i) {
        c.cinfo.comp_info[i].h_samp_factor = 1;
        c.cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&c.cinfo, TRUE);

    std::unique_ptr<JSAMPLE[], FreeDeleter> row(static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * 3)));
    if (!row) {
        std::fprintf(out, "Error: Out of memory\n");
        return false;
    }

    // A column of height h lights the centre row and floor(h) rows either
    // side of it (at most 39 below); not a number lights nothing.
    const int half = my_round(kHeight / 2);
    for (int y = 0; y < kHeight; ++y) {
        const int threshold = y < half ? half - y : y - half;
        JSAMPLE* p = row.get();
        for (int x = 0; x < width; ++x, p += 3) {
            const JSAMPLE* colour = heights[x] >= threshold ? kBar : kBackground;
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
        }
        JSAMPROW rows[1] = {row.get()};
        jpeg_write_scanlines(&c.cinfo, rows, 1);
    }
    jpeg_finish_compress(&c.cinfo);

    // The library has flushed the data; a failing close would still mean a
    // truncated image, so it is not reported as success.
    if (std::fclose(file_guard.release()) != 0) {
        std::fprintf(out, "Error: Cannot write output file: %s\n", name.get());
        return false;
    }
    return true;
}

}  // namespace ondula
