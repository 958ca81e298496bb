#pragma once
// Writes a waveform image as a baseline JPEG next to the WAV file.
#include <cstdio>

namespace ondula {

// Draws the columns (values 0 to 40, or not a number) as golden-yellow bars
// mirrored about row 40 on black, width x 80 pixels, and writes them to the
// image file named after `wav_path` and `zoom`.  Returns false after writing
// one "Error: " line to `out`.
bool write_waveform_jpeg(const char* wav_path, int zoom, const double* heights, int width, std::FILE* out);

}  // namespace ondula
