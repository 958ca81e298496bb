#pragma once
// The waveform images: the arithmetic of the columns and the drawing of one
// or two images from a single read of the samples.
//
// Every function that can fail writes its one "Error: " line to the stream it
// is given (standard output in the program) and reports the failure through
// its result; nothing here exits, except libjpeg's own fatal errors (the
// library's standard handler prints its message on standard error and ends
// the process with exit code 1).
#include <cstdint>
#include <cstdio>

#include "common/page_contract.h"

namespace ondula {

// Image geometry: 680 columns per zoom step, 80 rows, centre row 40.  The
// pages show the images at their own size and name them as ondula does:
// the column count, the zoom range and the names are the pages' too.
constexpr int kColumnsPerZoom = velmora::kWaveColumnsPerZoom;
constexpr int kHeight = 80;
constexpr int kMaxZoom = velmora::kWaveMaxZoom;

// The integer part of x + 0.5, truncated toward zero.
int my_round(double x);
// The logarithm of a to base b.
double mylog(double a, double b);
// Logarithmic loudness scale: 0 -> 0, 1 -> 1, steeper for larger b.
double rmslog(double a, double b);
// Sharpens each value against the mean of its neighbourhood of n positions
// either side; x != 0 also subtracts x times that mean and lifts mid-range
// values by a fixed table.  Values that are not above 0 (or not a number)
// stay as they are.  If the scratch array cannot be had, nothing changes.
void enhance_data(double* values, int count, int n, double x);

// Where column q of `width` columns ends in a song of total_samples samples
// (one past its last sample).  The last column ends at total_samples.
std::int64_t column_end(std::int64_t total_samples, int q, int width);

// Draws the image for one zoom factor (1..7) from the samples at byte 44 of
// the WAV file and writes it as JPEG.  Returns 0 on success, 1 on failure
// after writing one "Error: " line to `out`.
int make_ondula(const char* path, std::int32_t data_size, int zoom, std::FILE* out);

// Draws the images for zooms[0] and, when count is 2, zooms[1] from a single
// read of the samples, and writes them in that order.  The files, messages
// and the point of failure are those of calling make_ondula for each zoom
// in turn and stopping at the first failure; the song is just read once.
// Returns -1 when every image is written, else the index of the zoom whose
// image failed (after its "Error: " line).
int make_ondulas(const char* path, std::int32_t data_size, const int* zooms, int count, std::FILE* out);

}  // namespace ondula
