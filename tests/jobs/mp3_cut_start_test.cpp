// Where a cut of an MP3 song begins reading: songs laid out frame by frame
// here, so that each offset and sample count can be told exactly.  The real
// ffmpeg's cuts from these starts are compared with its reading from the
// song's start in ringtone_formats_test.cpp.
#include "jobs/mp3_cut_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

// MPEG-1 layer III, 128 kbit/s, 44100 Hz: 417-byte frames of 1152 samples.
constexpr size_t kFrame = 417;
constexpr int64_t kSamples = 1152;
constexpr uint8_t kJointStereo = 0x40, kStereo = 0x00;

std::string Frame(uint8_t mode = kJointStereo) {
    std::string f(kFrame, '\0');
    f[0] = char(0xFF), f[1] = char(0xFB), f[2] = char(0x90), f[3] = char(mode);
    return f;
}

void PutBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// The encoder's leading frame: "Info" with `flags` (1 frames, 2 bytes), the
// counts, and the encoder's extension naming `encoder` with its delay and
// padding.
std::string InfoFrame(uint32_t flags, uint32_t frames, uint32_t bytes, const char* encoder = "LAME3.100",
                      int delay = 576, int padding = 1000) {
    std::string f = Frame();
    size_t at = 4 + 32;
    f.replace(at, 4, "Info");
    PutBe32(f, at + 4, flags);
    at += 8;
    if (flags & 1) PutBe32(f, at, frames), at += 4;
    if (flags & 2) PutBe32(f, at, bytes), at += 4;
    std::string name(encoder);
    name.resize(9, ' ');
    f.replace(at, 9, name);
    const uint32_t v = uint32_t(delay) << 12 | uint32_t(padding);
    f[at + 21] = char(v >> 16), f[at + 22] = char(v >> 8), f[at + 23] = char(v);
    return f;
}

std::string Id3v2(size_t bodySize) {
    std::string t = "ID3";
    t += char(3), t += char(0), t += char(0);
    for (int shift : {21, 14, 7, 0}) t += char((bodySize >> shift) & 0x7F);
    return t + std::string(bodySize, '\0');
}

std::string Frames(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += Frame();
    return s;
}

TEST(Mp3CutStart, TheFrameAheadOfThePartAndTheSamplesToDrop) {
    const std::string plain = Frames(1000);
    const std::string tag = Id3v2(100);
    const std::string info = InfoFrame(3, 1000, uint32_t(kFrame * 1001));
    const std::string tagged = tag + info + plain;
    struct Case {
        const char* what;
        std::string song;
        int64_t startCs;
        uint64_t firstAudio;  // the first audio frame's byte
        int64_t skip;         // samples ffmpeg drops at the start
        int64_t endSample;    // past the song's sound, from the first audio frame; -1 none
        int64_t songCs;
    } cases[] = {
        {"frames alone", plain, 1000, 0, 0, -1, 1000 * kSamples * 100 / 44100},
        {"a tag and the encoder's info frame", tagged, 1000, tag.size() + kFrame, 576 + 529,
         1000 * kSamples - 1000 + 529, (1000 * kSamples - 1576) * 100 / 44100},
        {"an info frame of another encoder: nothing dropped", InfoFrame(1, 1000, 0, "GOGO") + plain, 1000, kFrame, 0,
         -1, 1000 * kSamples * 100 / 44100},
        {"the song's start", tagged, 0, tag.size() + kFrame, 576 + 529, 1000 * kSamples - 1000 + 529,
         (1000 * kSamples - 1576) * 100 / 44100},
        {"an odd hundredth", plain, 1537, 0, 0, -1, 1000 * kSamples * 100 / 44100},
        {"a closing tag", plain + "TAG" + std::string(125, ' '), 1000, 0, 0, -1, 1000 * kSamples * 100 / 44100},
        {"junk after the part: the length unknown", plain + "junk" + Frames(3), 1000, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mp3CutStart p = FindMp3CutStart(c.song, c.startCs);
        ASSERT_TRUE(p.found);
        const int64_t start = (c.startCs * 44100 + 50) / 100 + c.skip;
        const int64_t n = std::max<int64_t>(0, start / kSamples - kMp3CutLeadFrames);
        EXPECT_EQ(p.offset, c.firstAudio + uint64_t(n) * kFrame);
        EXPECT_EQ(p.dropSamples, start - n * kSamples);
        EXPECT_EQ(p.endSample, c.endSample < 0 ? -1 : c.endSample - n * kSamples);
        EXPECT_EQ(p.songCs, c.songCs);
        EXPECT_EQ(p.sampleRate, 44100);
    }
}

TEST(Mp3CutStart, BeginsWhereTheNextFrameAgreesAndNotOnLookalikes) {
    // Frame 366 is where a cut at 10 s begins (16 frames ahead of its
    // frame); in stereo between joint-stereo frames, ffmpeg would pass it
    // over as junk, so the cut begins two frames earlier.
    std::string song = Frames(1000);
    song.replace(366 * kFrame, kFrame, Frame(kStereo));
    Mp3CutStart p = FindMp3CutStart(song, 1000);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.offset, 364 * kFrame);
    EXPECT_EQ(p.dropSamples, 441000 - 364 * kSamples);
    // Sound that reads "Xing" where the info frame's mark would be.
    song = Frames(1000);
    song.replace(366 * kFrame + 36, 4, "Xing");
    p = FindMp3CutStart(song, 1000);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.offset, 365 * kFrame);
    // The same where the cut would begin at frame 1024, the first frame of
    // a step of the walk's seek table: it begins two frames before, in the
    // step before.
    song = Frames(3000);
    song.replace(1024 * kFrame, kFrame, Frame(kStereo));
    p = FindMp3CutStart(song, 2717);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.offset, 1022 * kFrame);
    EXPECT_EQ(p.dropSamples, (2717 * 44100 + 50) / 100 - 1022 * kSamples);
}

TEST(Mp3CutStart, LeavesOddSongsToFfmpeg) {
    const std::string plain = Frames(1000);
    std::string vbri = Frame();
    vbri.replace(36, 4, "VBRI");
    struct Case {
        const char* what;
        std::string song;
        int64_t startCs;
    } cases[] = {
        {"a start before the song", plain, -1},
        {"the part's frame is the last", plain, 2611},
        {"past the end", plain, 5000},
        {"two ID3v2 tags", Id3v2(10) + Id3v2(10) + plain, 1000},
        {"a VBRI frame", vbri + plain, 1000},
        {"an info frame without counts", InfoFrame(0, 0, 0) + plain, 1000},
        {"an info frame's byte count far from the file's", InfoFrame(2, 0, 100 * kFrame) + plain, 1000},
        {"junk before the part", Frames(10) + "junk" + plain, 1000},
        {"no MP3 at all", std::string(100000, 'x'), 1000},
        {"nothing", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FindMp3CutStart(c.song, c.startCs).found);
    }
}

// A song given as a named pipe is never opened: with no writer the open
// would wait for one (this test would hang), and a reader that comes and
// goes throws away what a writer had put in the pipe.
TEST(Mp3CutStart, ANamedPipeIsLeftUnopened) {
    velmora::testing::TempDir dir("velmora-cut-fifo");
    const std::string fifo = (dir.path() / "song.mp3").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(FindMp3CutStartInFile(fifo, 0).found);
    EXPECT_FALSE(FindMp3CutStartInFile(fifo, [](int64_t) { return int64_t{0}; }).found);
}

}  // namespace
}  // namespace velmora
