// The header is read field by field; each field has its own message for a
// short read and for a wrong value, and nothing is drawn for a bad file.
#include <gtest/gtest.h>

#include <functional>

#include "ondula/wav_header.h"
#include "wav_fixture.h"

namespace ondula_test {
namespace {

// The baseline the header cases start from: a file the program accepts, with 1000 samples that
// take 2000 bytes. A case that spoils one field of it therefore fails for that field alone.
Wav tiny() {
    Wav w;
    w.samples = noise(1000, 8000);
    return w;
}

// One bad file and the full output expected for it. The name becomes the test's suffix, so it has
// to be unique within its suite and hold only letters, digits and underscores.
struct HeaderCase {
    const char* name;
    // A function and not a finished string, so the file is built when its test runs and not while
    // the suites are being registered.
    std::function<std::string()> bytes;
    const char* message;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// Keeps the first `length` bytes of the good file. The "RIFF" tag takes bytes 0 to 3, so a length
// of 3 cuts its last byte, and 7 leaves the tag whole but the size after it one byte short.
std::string truncated(size_t length) { return tiny().bytes().substr(0, length); }

// Each call edits its own fresh copy, so no case sees another's change. The bytes are made after
// the edit, which is what puts the new value into the file.
std::string changed(const std::function<void(Wav&)>& change) {
    Wav w = tiny();
    change(w);
    return w.bytes();
}

// Holds no state of its own; it exists to tie TEST_P to the two suites of cases below.
class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, PrintsItsMessageAndDrawsNothing) {
    const HeaderCase& c = GetParam();
    TempDir dir;
    const auto wav = dir / "song.wav";
    write_file(wav, c.bytes());
    const Outcome o = run_ondula({wav.string()});
    EXPECT_EQ(o.code, 1);
    // The whole output is compared, so a second message, or a length printed before the error,
    // fails the case too.
    EXPECT_EQ(o.out, c.message);
    // The input must be the one file left in the folder, which shows that no image was started
    // before the header was refused.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"song.wav"});
}

// Short reads: the file ends one byte before the field does.
INSTANTIATE_TEST_SUITE_P(
    ReadFails, HeaderTest,
    ::testing::Values(
        HeaderCase{"empty", [] { return std::string(); }, "Error: Cannot read the RIFF chunk\n"},
        HeaderCase{"riff", [] { return truncated(3); }, "Error: Cannot read the RIFF chunk\n"},
        HeaderCase{"riff_size", [] { return truncated(7); }, "Error: Cannot read the RIFF chunk size\n"},
        HeaderCase{"wavefmt", [] { return truncated(15); }, "Error: Cannot read the WAVEfmt chunk\n"},
        HeaderCase{"fmt_size", [] { return truncated(19); }, "Error: Cannot read the WAVEfmt chunk size\n"},
        HeaderCase{"format", [] { return truncated(21); }, "Error: Cannot read the audio format: 2 bytes\n"},
        HeaderCase{"channels", [] { return truncated(23); }, "Error: Cannot read the channels number: 2 bytes\n"},
        HeaderCase{"rate", [] { return truncated(27); }, "Error: Cannot read the sample rate: 4 bytes\n"},
        HeaderCase{"byte_rate", [] { return truncated(31); }, "Error: Cannot read the byte rate: 4 bytes\n"},
        HeaderCase{"align", [] { return truncated(33); }, "Error: Cannot read the block align: 2 bytes\n"},
        HeaderCase{"bits", [] { return truncated(35); }, "Error: Cannot read the bits per sample: 2 bytes\n"},
        HeaderCase{"data", [] { return truncated(39); }, "Error: Cannot read the data chunk\n"},
        HeaderCase{"data_size", [] { return truncated(43); }, "Error: Cannot read the data size: 4 bytes\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the file is long enough and one value is wrong. The negative cases pin down that fields are
// taken as signed: 16 bits all set print as -1, not 65535, and a data size with just the top bit
// set prints as -2147483648.
INSTANTIATE_TEST_SUITE_P(
    ValueWrong, HeaderTest,
    ::testing::Values(
        HeaderCase{"rifx", [] { return changed([](Wav& w) { w.riff = "RIFX"; }); },
                   "Error: Cannot find the RIFF chunk\n"},
        HeaderCase{"riff_lower_case", [] { return changed([](Wav& w) { w.riff = "riff"; }); },
                   "Error: Cannot find the RIFF chunk\n"},
        HeaderCase{"no_blank_after_fmt", [] { return changed([](Wav& w) { w.wavefmt = "WAVEfmt_"; }); },
                   "Error: Cannot find the WAVEfmt chunk\n"},
        HeaderCase{"wave_lower_case", [] { return changed([](Wav& w) { w.wavefmt = "wavefmt "; }); },
                   "Error: Cannot find the WAVEfmt chunk\n"},
        HeaderCase{"float_format", [] { return changed([](Wav& w) { w.format = 3; }); },
                   "Error: Audio format should be PCM\n"},
        HeaderCase{"stereo", [] { return changed([](Wav& w) { w.channels = 2; }); },
                   "Error: Audio format should  be mono\n"},
        HeaderCase{"rate_44100", [] { return changed([](Wav& w) { w.rate = 44100; }); },
                   "Error: Sample rate (44100) should be 11025\n"},
        HeaderCase{"rate_negative", [] { return changed([](Wav& w) { w.rate = -11025; }); },
                   "Error: Sample rate (-11025) should be 11025\n"},
        HeaderCase{"byte_rate", [] { return changed([](Wav& w) { w.byte_rate = 44100; }); },
                   "Error: Byte rate (44100) should be 22050\n"},
        HeaderCase{"align", [] { return changed([](Wav& w) { w.align = 4; }); },
                   "Error: Block align (4) should be 2\n"},
        HeaderCase{"bits_8", [] { return changed([](Wav& w) { w.bits = 8; }); },
                   "Error: Bits per sample (8) should be 16\n"},
        HeaderCase{"bits_sign_extended", [] { return changed([](Wav& w) { w.bits = -1; }); },
                   "Error: Bits per sample (-1) should be 16\n"},
        // A longer format chunk puts its extra bytes where "data" must be.
        HeaderCase{"fmt_18_bytes",
                   [] {
                       return changed([](Wav& w) {
                           w.fmt_size = 18;
                           // Two real zero bytes, so the four bytes read as the tag are 0, 0, 'd',
                           // 'a' in place of "data".
                           w.between = std::string(2, '\0');
                       });
                   },
                   "Error: Cannot find the data chunk\n"},
        HeaderCase{"list_chunk_first",
                   [] {
                       return changed([](Wav& w) {
                           // The explicit length is needed because the literal contains zero
                           // bytes; without it the string would end after "LIST\x04". The 12 bytes
                           // are the tag, a little-endian size of 4 and the four bytes "INFO".
                           w.between = std::string("LIST\x04\x00\x00\x00INFO", 12);
                       });
                   },
                   "Error: Cannot find the data chunk\n"},
        HeaderCase{"data_size_1", [] { return changed([](Wav& w) { w.size(1); }); },
                   "Error: Data size (1) should be at least 2 bytes (1 frame)\n"},
        HeaderCase{"data_size_0", [] { return changed([](Wav& w) { w.size(0); }); },
                   "Error: Data size (0) should be at least 2 bytes (1 frame)\n"},
        HeaderCase{"data_size_negative", [] { return changed([](Wav& w) { w.size(-2000); }); },
                   "Error: Data size (-2000) should be at least 2 bytes (1 frame)\n"},
        HeaderCase{"data_size_top_bit", [] { return changed([](Wav& w) { w.size(INT32_MIN); }); },
                   "Error: Data size (-2147483648) should be at least 2 bytes (1 frame)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first bad field wins: later fields are not looked at.
TEST(Header, StopsAtTheFirstBadField) {
    TempDir dir;
    Wav w = tiny();
    // Channels come before the rate and the bits in the file, and each of these three values is
    // refused when it stands alone. Getting just the mono message shows that reading ended there.
    w.channels = 2;
    w.rate = 44100;
    w.bits = 8;
    write_file(dir / "song.wav", w.bytes());
    EXPECT_EQ(run_ondula({(dir / "song.wav").string()}).out, "Error: Audio format should  be mono\n");
}

// Values the program does not look at: the RIFF size and the format chunk
// size.
TEST(Header, IgnoresTheSizeFieldsItDoesNotNeed) {
    TempDir dir;
    Wav w = tiny();
    w.riff_size = 7;
    // The largest value a 32-bit field can hold: a reader that skipped ahead by this size would
    // never reach the data chunk.
    w.fmt_size = 0xffffffff;
    write_file(dir / "song.wav", w.bytes());
    const Outcome o = run_ondula({(dir / "song.wav").string()});
    EXPECT_EQ(o.code, 0);
    // The length is in hundredths of a second: 1000 samples / 11025 per second is about 0.0907 s,
    // so 9.
    EXPECT_EQ(o.out, "9");
}

TEST(Header, ReaderStoresTheDataSize) {
    const std::string bytes = Wav().size(123456).bytes();
    // The stream reads straight from the string's buffer, so `bytes` must outlive `in`. The
    // const_cast is needed for the parameter type; mode "rb" does not write.
    std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    ASSERT_NE(in, nullptr);
    std::int32_t size = 0;
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    EXPECT_TRUE(ondula::read_wav_header(in, out, &size));
    // Closing comes before the checks because open_memstream brings `text` and `length` up to date
    // only on a flush or close. The buffer then belongs to the test, which frees it.
    std::fclose(out);
    std::fclose(in);
    EXPECT_EQ(size, 123456);
    EXPECT_EQ(length, 0u);  // nothing printed
    std::free(text);
}

}  // namespace
}  // namespace ondula_test
