#pragma once
// The canonical 44-byte header of a 16-bit mono 11025 Hz WAV file, and what
// its data size says about the song.
#include <cstdint>
#include <cstdio>

namespace ondula {

// Bytes of the canonical header; the samples start right after it.
constexpr long kHeaderSize = 44;

// Reads the header field by field from the start of `in` and checks it.  On
// success stores the data size in bytes and returns true; otherwise writes
// the message of the first failing field to `out` and returns false.
bool read_wav_header(std::FILE* in, std::FILE* out, std::int32_t* data_size);

// Song length in hundredths of a second for a data size in bytes.
int song_length(std::int32_t data_size);
// The song's zoom factor: its length in minutes, rounded, within 1..7.
int zoom_factor(int song_length);

}  // namespace ondula
