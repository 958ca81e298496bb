// The canonical 44-byte WAV header: read one field after another and test
// each as it is read, so the first bad field names itself.  There is no chunk
// search: "data" must follow the 16 bytes of format fields directly.
#include "ondula/wav_header.h"

#include <cstring>

#include "ondula/render.h"

namespace ondula {

namespace {

enum class Check {
    Tag,      // the bytes must equal `tag`, case included
    Ignored,  // read, value not looked at
    Equals,   // the signed value must equal `expected`
    AtLeast,  // the signed value must be at least `expected`
};

struct Field {
    int size;  // 2, 4 or 8 bytes
    Check check;
    const char* tag;
    std::int32_t expected;
    const char* read_failed;
    const char* value_wrong;  // may hold one %d for the value read
};

// In file order.  16-bit fields are signed and sign-extended for messages.
constexpr Field kFields[] = {
    {4, Check::Tag, "RIFF", 0, "Error: Cannot read the RIFF chunk\n", "Error: Cannot find the RIFF chunk\n"},
    {4, Check::Ignored, nullptr, 0, "Error: Cannot read the RIFF chunk size\n", nullptr},
    {8, Check::Tag, "WAVEfmt ", 0, "Error: Cannot read the WAVEfmt chunk\n",
     "Error: Cannot find the WAVEfmt chunk\n"},
    {4, Check::Ignored, nullptr, 0, "Error: Cannot read the WAVEfmt chunk size\n", nullptr},
    {2, Check::Equals, nullptr, 1, "Error: Cannot read the audio format: 2 bytes\n",
     "Error: Audio format should be PCM\n"},
    {2, Check::Equals, nullptr, 1, "Error: Cannot read the channels number: 2 bytes\n",
     "Error: Audio format should  be mono\n"},
    {4, Check::Equals, nullptr, 11025, "Error: Cannot read the sample rate: 4 bytes\n",
     "Error: Sample rate (%d) should be 11025\n"},
    {4, Check::Equals, nullptr, 22050, "Error: Cannot read the byte rate: 4 bytes\n",
     "Error: Byte rate (%d) should be 22050\n"},
    {2, Check::Equals, nullptr, 2, "Error: Cannot read the block align: 2 bytes\n",
     "Error: Block align (%d) should be 2\n"},
    {2, Check::Equals, nullptr, 16, "Error: Cannot read the bits per sample: 2 bytes\n",
     "Error: Bits per sample (%d) should be 16\n"},
    {4, Check::Tag, "data", 0, "Error: Cannot read the data chunk\n", "Error: Cannot find the data chunk\n"},
    {4, Check::AtLeast, nullptr, 2, "Error: Cannot read the data size: 4 bytes\n",
     "Error: Data size (%d) should be at least 2 bytes (1 frame)\n"},
};

std::int32_t little_endian(const unsigned char* b, int size) {
    if (size == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | b[1] << 8));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                     static_cast<std::uint32_t>(b[2]) << 16 |
                                     static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

bool read_wav_header(std::FILE* in, std::FILE* out, std::int32_t* data_size) {
    for (const Field& f : kFields) {
        unsigned char bytes[8];
        if (std::fread(bytes, 1, f.size, in) != static_cast<size_t>(f.size)) {
            std::fputs(f.read_failed, out);
            return false;
        }
        bool good = true;
        std::int32_t value = 0;
        switch (f.check) {
            case Check::Tag:
                good = std::memcmp(bytes, f.tag, f.size) == 0;
                break;
            case Check::Ignored:
                break;
            case Check::Equals:
                value = little_endian(bytes, f.size);
                good = value == f.expected;
                break;
            case Check::AtLeast:
                value = little_endian(bytes, f.size);
                good = value >= f.expected;
                break;
        }
        if (!good) {
            std::fprintf(out, f.value_wrong, value);
            return false;
        }
        if (f.check == Check::AtLeast) *data_size = value;
    }
    return true;
}

int song_length(std::int32_t data_size) { return my_round(static_cast<double>(data_size) * 100 / 22050); }

int zoom_factor(int song_length) {
    int zoom = my_round(static_cast<double>(song_length) / velmora::kWaveLengthPerZoom);
    if (zoom <= 0) zoom = 1;
    if (zoom > kMaxZoom) zoom = kMaxZoom;
    return zoom;
}

}  // namespace ondula
