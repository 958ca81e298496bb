// The rip job's WAV header, written little-endian field by field.
#include "cd/wav_writer.h"

#include <cstring>

namespace velmora {
namespace {

void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool WriteWavHeader(std::FILE* file, uint32_t dataSize) {
    if (!file) return true;
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    PutLE32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1);       // PCM
    PutLE16(h + 22, 2);       // channels
    PutLE32(h + 24, 44100);   // samples per second
    PutLE32(h + 28, 176400);  // bytes per second
    PutLE16(h + 32, 4);       // bytes per sample frame
    PutLE16(h + 34, 16);      // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, dataSize);
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

}  // namespace velmora
