#pragma once
// The header of the WAV files the rip job writes: CD audio as it comes off
// the disc, 44100 Hz, 2 channels, 16-bit PCM.
#include <cstdint>
#include <cstdio>

namespace velmora {

// Writes the 44-byte header of a 44100 Hz, 2-channel, 16-bit PCM WAV file
// with `dataSize` audio bytes at the start of `file`; does nothing without a
// file.  Answers false when the header could not be written.
bool WriteWavHeader(std::FILE* file, uint32_t dataSize);

}  // namespace velmora
