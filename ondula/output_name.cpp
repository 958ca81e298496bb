// Image names: "song.wav" gives "song-1.jpg" and "song-3.jpg".  The last
// four characters are taken to be the extension, whatever they are.
#include "ondula/output_name.h"

#include <cstdio>
#include <cstring>

#include "common/page_contract.h"

namespace ondula {

namespace {

size_t kept_length(size_t path_length) { return velmora::WaveNameKept(path_length); }

}  // namespace

size_t output_name_size(const char* wav_path, int zoom) {
    const size_t path_length = std::strlen(wav_path);
    const int suffix =
        std::snprintf(nullptr, 0, "%s%d%s", velmora::kWaveNameJoin, zoom, velmora::kWaveNameExtension);
    const size_t needed = kept_length(path_length) + static_cast<size_t>(suffix) + 1;
    return needed > path_length + 6 ? needed : path_length + 6;
}

void fill_output_name(char* buffer, size_t size, const char* wav_path, int zoom) {
    const size_t kept = kept_length(std::strlen(wav_path));
    std::memcpy(buffer, wav_path, kept);
    std::snprintf(buffer + kept, size - kept, "%s%d%s", velmora::kWaveNameJoin, zoom, velmora::kWaveNameExtension);
}

}  // namespace ondula
