// One waveform image: the loudness of each pixel column, sharpened against
// its neighbours, normalised to the loudest column and drawn as a bar
// mirrored about the centre row.
//
// The arithmetic is deliberately plain double precision in a fixed order
// (the build turns off floating-point contraction for this library): the
// images must come out the same on every machine, so sums run in sample
// order, divisions stay divisions, and a column without samples or with a
// negative rounding residue in its variance is "not a number" and is drawn
// as background.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "ondula/jpeg_writer.h"
#include "ondula/ondula.h"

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

// Adds `count` little-endian 16-bit samples in order.  Kept out of line and
// with the sums in locals so that both addition chains stay in registers: a
// sum that lives in memory doubles the time of the whole program.
[[gnu::noinline]] void add_samples(const unsigned char* bytes, std::int64_t count, Sums& sums) {
    double sum = sums.sum;
    double squares = sums.squares;
    for (std::int64_t i = 0; i < count; ++i, bytes += 2) {
        const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
        const double v = s / 32767.0;
        sum += v;
        squares += v * v;
    }
    sums.sum = sum;
    sums.squares = squares;
}

// The deviation of one column's samples, logarithmically scaled.
double column_value(const Sums& sums, std::int64_t n) {
    if (n == 0) return kNaN;
    const double mean = sums.sum / static_cast<double>(n);
    const double variance = sums.squares / static_cast<double>(n) - mean * mean;
    const double deviation = std::sqrt(variance);  // NaN for a negative residue
    return rmslog(deviation, 20);
}

// Step 7 of the drawing: one value per column from the samples at the
// current position of `wav`.
bool measure_columns(std::FILE* wav, std::int64_t total_samples, int width, double* graph_data,
                     std::FILE* out) {
    const std::int64_t capacity = total_samples < kBlockSamples ? total_samples : kBlockSamples;
    Buffer<unsigned char> block(static_cast<unsigned char*>(std::malloc(capacity * 2)));
    if (!block) {
        std::fprintf(out, "Error: cannot alloc %d bytes of memory for short_samples\n",
                     static_cast<int>(capacity * 2));
        return false;
    }
    std::int64_t read_so_far = 0;  // samples taken from the file
    std::int64_t available = 0;    // samples in the block
    std::int64_t pos = 0;          // next sample in the block
    std::int64_t start = 0;
    for (int q = 0; q < width; ++q) {
        const std::int64_t end = column_end(total_samples, q, width);
        const std::int64_t n = end - start;
        Sums sums;
        for (std::int64_t left = n; left > 0;) {
            if (pos == available) {
                std::int64_t want = total_samples - read_so_far;
                if (want > capacity) want = capacity;
                const size_t got = std::fread(block.get(), 2, static_cast<size_t>(want), wav);
                if (got == 0) {
                    std::fprintf(out, "Error: Cannot read %d samples from input-file (@ pixel %d of %d)\n",
                                 static_cast<int>(n), q, width);
                    return false;
                }
                read_so_far += static_cast<std::int64_t>(got);
                available = static_cast<std::int64_t>(got);
                pos = 0;
            }
            const std::int64_t take = left < available - pos ? left : available - pos;
            add_samples(block.get() + pos * 2, take, sums);
            pos += take;
            left -= take;
        }
        graph_data[q] = column_value(sums, n);
        start = end;
    }
    return true;
}

// Steps 10 to 12: divide by the loudest column (held as a 32-bit float),
// cap at 1 and scale to the half height, 0 to 40.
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

int make_ondula(const char* path, std::int32_t data_size, int zoom, std::FILE* out) {
    File wav(std::fopen(path, "rb"));
    if (!wav) {
        std::fprintf(out, "Error: Could not open wav file for reading: %s\n", path);
        return 1;
    }
    if (std::fseek(wav.get(), kHeaderSize, SEEK_SET) != 0) {
        std::fprintf(out, "Error: Could not fseek to %d in %s\n", static_cast<int>(kHeaderSize), path);
        return 1;
    }
    if (zoom < 1 || zoom > kMaxZoom) {
        std::fprintf(out, "Error: Zoom factor (%d) should be 1 to %d\n", zoom, kMaxZoom);
        return 1;
    }
    const int width = zoom * kColumnsPerZoom;
    const std::int64_t total_samples = data_size / 2;
    if (total_samples < 1) {
        std::fprintf(out, "Error: total_samples (%d) should be at least 1\n", static_cast<int>(total_samples));
        return 1;
    }

    Buffer<double> graph_data(static_cast<double*>(std::calloc(width, sizeof(double))));
    if (!graph_data) {
        std::fprintf(out, "Error: cannot alloc %d bytes of memory for graph_data\n", width * 8);
        return 1;
    }
    if (!measure_columns(wav.get(), total_samples, width, graph_data.get(), out)) return 1;
    wav.reset();

    enhance_data(graph_data.get(), width, 5, zoom <= 2 ? 0.5 : 0);
    normalise(graph_data.get(), width);
    return write_waveform_jpeg(path, zoom, graph_data.get(), width, out) ? 0 : 1;
}

}  // namespace ondula
