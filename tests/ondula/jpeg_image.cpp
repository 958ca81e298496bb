/*
 * Turns a JPEG file into rows of RGB bytes with libjpeg and sorts each pixel into bar or
 * background by its distance from the two colours. decode_jpeg opens and closes the file;
 * decode_into fills the image and turns a libjpeg error into text in the image's error field. The
 * pixel methods index rgb without a bounds check, so x and y must lie within width and height.
 */
#include "jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace ondula_test {

namespace {

constexpr int kBar[3] = {255, 227, 40};

struct ErrorTrap {
    // Must stay the first member: trap_error gets a pointer to it and casts that back to the whole
    // ErrorTrap.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void trap_error(j_common_ptr cinfo) {
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    // libjpeg requires that error_exit does not return; its default handler would end the whole
    // test process.
    std::longjmp(trap->jump, 1);
}

int distance_squared(const unsigned char* p, const int* c) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += (p[i] - c[i]) * (p[i] - c[i]);
    return d;
}

}  // namespace

bool Image::lit(int x, int y) const {
    static constexpr int kBlack[3] = {0, 0, 0};
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    // A tie counts as background. Grey (128, 128, 128) is lit: 33674 from the bar colour against
    // 49152 from black.
    return distance_squared(p, kBar) < distance_squared(p, kBlack);
}

int Image::worst_channel_error() const {
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const bool bar = lit(x, y);
            for (int i = 0; i < 3; ++i) {
                const int d = std::abs(p[i] - (bar ? kBar[i] : 0));
                if (d > worst) worst = d;
            }
        }
    return worst;
}

int Image::lit_rows(int x) const {
    int n = 0;
    for (int y = 0; y < height; ++y) n += lit(x, y);
    return n;
}

namespace {

// Kept apart from decode_jpeg so that nothing local to the function that
// calls setjmp changes between setjmp and a longjmp back into it.
bool decode_into(std::FILE* f, Image* image) {
    jpeg_decompress_struct cinfo;
    ErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = trap_error;
    // Set before the first decoder call, so an error in any of them lands here.
    if (setjmp(trap.jump)) {
        image->error = trap.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image->width = static_cast<int>(cinfo.output_width);
    image->height = static_cast<int>(cinfo.output_height);
    // The count stored in the file, not that of the RGB output, which is 3 even for a grey image.
    image->components = cinfo.num_components;
    image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &image->rgb[static_cast<size_t>(cinfo.output_scanline) * image->width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

Image decode_jpeg(const std::string& path) {
    Image image;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        image.error = "cannot open " + path;
        return image;
    }
    decode_into(f, &image);
    std::fclose(f);
    return image;
}

}  // namespace ondula_test
