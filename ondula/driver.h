#pragma once
// ondula: draws the waveform images of a 16-bit mono 11025 Hz WAV file as
// JPEG files next to it and prints the song length in hundredths of a second.
#include <cstdio>

namespace ondula {

// The whole program: argument check, header, both images, the printed length.
// Messages and the length go to `out`.  Returns the exit code (0 or 1).
int run(int argc, const char* const* argv, std::FILE* out);

}  // namespace ondula
