// Whether an output was written whole: MP3 frames counted against the
// encoder's own frame count and delay, WAV headers against the file's size.
// The files come from the real ffmpeg; the cuts are what a full disk leaves.
#include "jobs/output_checks.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/process.h"

namespace velmora {
namespace {

using namespace velmora::testing;

std::string Encode(const fs::path& out, const std::vector<std::string>& options) {
    std::vector<std::string> a{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "sine=f=440:d=7.5:sample_rate=44100"};
    a.insert(a.end(), options.begin(), options.end());
    a.push_back(out.string());
    int code = -1;
    const std::string text = Capture(a, &code);
    EXPECT_EQ(code, 0) << text;
    return ReadFile(out);
}

TEST(OutputChecks, Mp3LengthAndCutsOfIt) {
    TempDir dir;
    struct {
        const char* what;
        std::vector<std::string> options;
        int rate;
    } cases[] = {
        {"the ringtone's form", {"-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3"}, 44100},
        {"mono, 22050 Hz, with a title", {"-ac", "1", "-ar", "22050", "-metadata", "title=T", "-f", "mp3"}, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Encode(dir / "a.mp3", c.options);
        const Mp3Scan whole = ScanMp3(bytes);
        EXPECT_TRUE(whole.whole);
        EXPECT_EQ(whole.sampleRate, c.rate);
        EXPECT_TRUE(LastsWithinAFrame(whole.samples, whole.sampleRate, 750)) << whole.samples;
        EXPECT_FALSE(LastsWithinAFrame(whole.samples, whole.sampleRate, 700));
        // Cut inside a frame, or at a frame's end (the encoder's own count
        // in its leading frame then disagrees), as a disk that fills does.
        EXPECT_FALSE(ScanMp3(bytes.substr(0, bytes.size() / 2)).whole);
        const Mp3Scan dropped = ScanMp3(bytes.substr(0, bytes.size() - 1));
        EXPECT_FALSE(dropped.whole);
        EXPECT_FALSE(ScanMp3(std::string(4096, '\0')).whole);
        EXPECT_FALSE(ScanMp3("").whole);
        // Tags behind the last frame are no damage.
        EXPECT_TRUE(ScanMp3(bytes + "TAG" + std::string(125, ' ')).whole);
    }
}

TEST(OutputChecks, WavHeaderAgainstTheFileSize) {
    TempDir dir;
    const std::string bytes = Encode(dir / "a.wav", {"-ac", "1", "-ar", "11025", "-acodec", "pcm_s16le", "-fflags",
                                                     "+bitexact", "-flags:a", "+bitexact"});
    uint32_t data = 0;
    ASSERT_TRUE(WavIsWhole(bytes, bytes.size(), &data));
    EXPECT_EQ(data, bytes.size() - 44);
    EXPECT_FALSE(WavIsWhole(bytes, bytes.size() - 2, &data)) << "cut short";
    EXPECT_FALSE(WavIsWhole(bytes, bytes.size() + 2, &data)) << "longer than its header";
    std::string placeholder = bytes;
    for (size_t at : {4u, 40u}) placeholder.replace(at, 4, "\xff\xff\xff\xff");
    EXPECT_FALSE(WavIsWhole(placeholder, bytes.size(), &data)) << "a trailer never written";
    EXPECT_FALSE(WavIsWhole(bytes.substr(0, 20), bytes.size(), &data));
}

}  // namespace
}  // namespace velmora
