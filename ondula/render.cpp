// The waveform images: the loudness of each pixel column, sharpened against
// its neighbours, normalised to the loudest column and drawn as a bar
// mirrored about the centre row.  The program's two images (zoom 1 and the
// song's own zoom factor) are summed from a single read of the samples.
//
// The arithmetic is deliberately plain double precision in a fixed order
// (the build turns off floating-point contraction for this library): the
// images must come out the same on every machine, so sums run in sample
// order, divisions stay divisions, and a column without samples or with a
// negative rounding residue in its variance is "not a number" and is drawn
// as background.
#include "ondula/render.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "ondula/jpeg_writer.h"
#include "ondula/wav_header.h"

namespace ondula {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Samples read from the file per block.  Columns are summed straight out of
// this block, so memory stays the same whatever the song's length.
constexpr std::int64_t kBlockSamples = 32768;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// IEEE quotient, spelled out for a zero divisor so that no sanitizer
// mistakes the intended 0/0 = NaN for a fault.
double quotient(double a, double b) {
    if (b != 0) return a / b;
    if (std::isnan(a) || a == 0) return kNaN;
    return a > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

// Running sums of one column's samples, each scaled to -1..1.
struct Sums {
    double sum = 0;
    double squares = 0;
};

// One little-endian 16-bit sample, scaled by 1/32767.
inline double sample_at(const unsigned char* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8)) / 32767.0;
}

// Adds `count` little-endian 16-bit samples in order to one column's sums,
// or to the current columns of two images at once (each sample scaled only
// once).  Kept out of line and with the sums in locals so that the addition
// chains stay in registers: a sum that lives in memory doubles the time of
// the whole program.
[[gnu::noinline]] void add_samples(const unsigned char* bytes, std::int64_t count, Sums& a) {
    double sum = a.sum, squares = a.squares;
    for (std::int64_t i = 0; i < count; ++i, bytes += 2) {
        const double v = sample_at(bytes);
        sum += v;
        squares += v * v;
    }
    a.sum = sum;
    a.squares = squares;
}

[[gnu::noinline]] void add_samples(const unsigned char* bytes, std::int64_t count, Sums& a, Sums& b) {
    double sum_a = a.sum, squares_a = a.squares, sum_b = b.sum, squares_b = b.squares;
    for (std::int64_t i = 0; i < count; ++i, bytes += 2) {
        const double v = sample_at(bytes);
        const double square = v * v;
        sum_a += v;
        squares_a += square;
        sum_b += v;
        squares_b += square;
    }
    a.sum = sum_a;
    a.squares = squares_a;
    b.sum = sum_b;
    b.squares = squares_b;
}

// The deviation of one column's samples, logarithmically scaled.
double column_value(const Sums& sums, std::int64_t n) {
    if (n == 0) return kNaN;
    const double mean = sums.sum / static_cast<double>(n);
    const double variance = sums.squares / static_cast<double>(n) - mean * mean;
    const double deviation = std::sqrt(variance);  // NaN for a negative residue
    return rmslog(deviation, 20);
}

// One image being drawn: its geometry, its column values and, while the
// samples are read, the column being summed.
struct Image {
    int zoom = 0;
    int width = 0;
    Buffer<double> graph_data;
    int q = 0;               // current column
    std::int64_t start = 0;  // its first sample
    std::int64_t end = 0;    // one past its last sample
    Sums sums;
};

// Closes every column of `image` that ends at `position` (columns without
// samples included) and returns whether the image still has columns.
bool close_columns(Image& image, std::int64_t total_samples, std::int64_t position) {
    while (image.q < image.width && image.end == position) {
        image.graph_data[image.q] = column_value(image.sums, image.end - image.start);
        image.sums = Sums();
        image.start = image.end;
        if (++image.q < image.width) image.end = column_end(total_samples, image.q, image.width);
    }
    return image.q < image.width;
}

// Measures the columns of one image or two: one value per column from the
// samples at the current position of `wav`, read once, in blocks.  A
// short file is reported for the first image's column, as drawing the
// images one after the other would have reported it.
bool measure_columns(std::FILE* wav, std::int64_t total_samples, Image* images, int count, std::FILE* out) {
    const std::int64_t capacity = total_samples < kBlockSamples ? total_samples : kBlockSamples;
    Buffer<unsigned char> block(static_cast<unsigned char*>(std::malloc(capacity * 2)));
    if (!block) {
        std::fprintf(out, "Error: cannot alloc %d bytes of memory for short_samples\n",
                     static_cast<int>(capacity * 2));
        return false;
    }
    for (int i = 0; i < count; ++i) images[i].end = column_end(total_samples, 0, images[i].width);

    std::int64_t position = 0;   // samples summed so far
    std::int64_t available = 0;  // samples in the block
    std::int64_t pos = 0;        // next sample in the block
    for (;;) {
        bool more = false;
        std::int64_t stop = total_samples;
        for (int i = 0; i < count; ++i)
            if (close_columns(images[i], total_samples, position)) {
                more = true;
                if (images[i].end < stop) stop = images[i].end;
            }
        if (!more) return true;

        while (position < stop) {
            if (pos == available) {
                std::int64_t want = total_samples - position;
                if (want > capacity) want = capacity;
                const size_t got = std::fread(block.get(), 2, static_cast<size_t>(want), wav);
                if (got == 0) {
                    const Image& first = images[0];
                    std::fprintf(out, "Error: Cannot read %d samples from input-file (@ pixel %d of %d)\n",
                                 static_cast<int>(first.end - first.start), first.q, first.width);
                    return false;
                }
                available = static_cast<std::int64_t>(got);
                pos = 0;
            }
            const std::int64_t take = stop - position < available - pos ? stop - position : available - pos;
            const unsigned char* bytes = block.get() + pos * 2;
            if (count == 2)
                add_samples(bytes, take, images[0].sums, images[1].sums);
            else
                add_samples(bytes, take, images[0].sums);
            pos += take;
            position += take;
        }
    }
}

// Scales the columns to the drawing: divide by the loudest column (held as
// a 32-bit float), cap at 1 and scale to the half height, 0 to 40.
void normalise(double* graph_data, int width) {
    float maximum = 0;
    for (int i = 0; i < width; ++i)
        if (graph_data[i] > maximum) maximum = static_cast<float>(graph_data[i]);
    for (int i = 0; i < width; ++i) {
        double v = quotient(graph_data[i], maximum);
        if (v > 1) v = 1;
        graph_data[i] = kHeight * v / 2;
    }
}

}  // namespace

int my_round(double x) { return static_cast<int>(x + 0.5); }

double mylog(double a, double b) { return std::log10(a) / std::log10(b); }

double rmslog(double a, double b) { return mylog((b - 1) * a + 1, b); }

void enhance_data(double* values, int count, int n, double x) {
    if (count <= 0 || n < 1) return;
    Buffer<double> result(static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(count))));
    if (!result) return;
    for (int i = 0; i < count; ++i) {
        double v = values[i];
        if (!(v > 0)) {
            result[i] = v;
            continue;
        }
        // The local mean takes values[i] twice, once from each run.
        double e = 0;
        int terms = 0;
        for (int j = 0; j < n; ++j)
            if (i - j >= 0) {
                e += values[i - j];
                ++terms;
            }
        for (int j = 0; j < n; ++j)
            if (i + j < count) {
                e += values[i + j];
                ++terms;
            }
        e /= terms;

        if (v > e)
            v = v - v * std::log(e / v);
        else
            v = v + v * std::log(v / e);

        if (x != 0) {
            v = v - x * e;
            if (v >= 0.3 && v < 0.4)
                v += 0.02;
            else if (v >= 0.4 && v < 0.45)
                v += 0.05;
            else if (v >= 0.45 && v < 0.5)
                v += 0.07;
            else if (v >= 0.5 && v < 0.55)
                v += 0.09;
            else if (v >= 0.55 && v < 0.6)
                v += 0.1;
            else if (v >= 0.6 && v < 0.7)
                v += 0.12;
            else if (v >= 0.7 && v < 0.8)
                v += 0.14;
            else if (v >= 0.8)
                v += 0.18;
        }

        if (v < 0) v = 0;
        if (v > 1) v = 1;
        result[i] = v;
    }
    for (int i = 0; i < count; ++i) values[i] = result[i];
}

std::int64_t column_end(std::int64_t total_samples, int q, int width) {
    const double fraction = static_cast<double>(q + 1) / width;
    return static_cast<std::int64_t>(static_cast<double>(total_samples) * fraction);
}

int make_ondulas(const char* path, std::int32_t data_size, const int* zooms, int count, std::FILE* out) {
    if (count < 1 || count > 2) {
        std::fprintf(out, "Error: Cannot draw %d images at once\n", count);
        return 0;
    }
    File wav(std::fopen(path, "rb"));
    if (!wav) {
        std::fprintf(out, "Error: Could not open wav file for reading: %s\n", path);
        return 0;
    }
    if (std::fseek(wav.get(), kHeaderSize, SEEK_SET) != 0) {
        std::fprintf(out, "Error: Could not fseek to %d in %s\n", static_cast<int>(kHeaderSize), path);
        return 0;
    }
    for (int i = 0; i < count; ++i)
        if (zooms[i] < 1 || zooms[i] > kMaxZoom) {
            std::fprintf(out, "Error: Zoom factor (%d) should be 1 to %d\n", zooms[i], kMaxZoom);
            return i;
        }
    const std::int64_t total_samples = data_size / 2;
    if (total_samples < 1) {
        std::fprintf(out, "Error: total_samples (%d) should be at least 1\n", static_cast<int>(total_samples));
        return 0;
    }

    // A second image whose column values cannot be had fails only after the
    // first one is written, as it would when drawn on its own afterwards.
    Image images[2];
    int measured = 0;
    for (int i = 0; i < count; ++i) {
        images[i].zoom = zooms[i];
        images[i].width = zooms[i] * kColumnsPerZoom;
        images[i].graph_data.reset(static_cast<double*>(std::calloc(images[i].width, sizeof(double))));
        if (!images[i].graph_data) break;
        ++measured;
    }
    if (measured == 0) {
        std::fprintf(out, "Error: cannot alloc %d bytes of memory for graph_data\n", images[0].width * 8);
        return 0;
    }
    if (!measure_columns(wav.get(), total_samples, images, measured, out)) return 0;
    wav.reset();

    for (int i = 0; i < count; ++i) {
        Image& image = images[i];
        if (i == measured) {
            std::fprintf(out, "Error: cannot alloc %d bytes of memory for graph_data\n", image.width * 8);
            return i;
        }
        enhance_data(image.graph_data.get(), image.width, 5, image.zoom <= 2 ? 0.5 : 0);
        normalise(image.graph_data.get(), image.width);
        if (!write_waveform_jpeg(path, image.zoom, image.graph_data.get(), image.width, out)) return i;
        image.graph_data.reset();
    }
    return -1;
}

int make_ondula(const char* path, std::int32_t data_size, int zoom, std::FILE* out) {
    return make_ondulas(path, data_size, &zoom, 1, out) < 0 ? 0 : 1;
}

}  // namespace ondula
