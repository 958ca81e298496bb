// The pure parts of the CD subsystem: page numbers, the track list of a
// table of contents, the device list and the WAV header.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "cd/cd_text.h"
#include "cd/wav_writer.h"

namespace velmora {
namespace {

// The exponent is applied before the fraction is dropped, so "15e-1" is 1.5 and gives 1, while
// "0.001e3" gives 1 and not 0. An exponent without digits is ignored, reading stops at the first
// character that does not fit, and values beyond an int saturate at INT_MAX or INT_MIN.
TEST(IndexFromText, ReadsADecimalNumberAndTruncatesTowardZero) {
    struct {
        const char* text;
        int index;
    } cases[] = {
        {"0", 0},           {"1", 1},       {"1.7", 1},          {"-1", -1},      {"-1.9", -1},
        {"-0.5", 0},        {"abc", 0},     {"", 0},             {" \t\n2", 2},   {"+3", 3},
        {"2x", 2},          {"7 8", 7},     {".5", 0},           {"5.", 5},       {".", 0},
        {"-", 0},           {"1e1", 10},    {"2.5E+1", 25},      {"15e-1", 1},    {"1e", 1},
        {"1e+", 1},         {"0x10", 0},    {"inf", 0},          {"nan", 0},      {"007", 7},
        {"0.001e3", 1},     {"1e400", INT_MAX}, {"-1e400", INT_MIN}, {"1e-400", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX}, {"1,5", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexFromText(c.text), c.index) << '"' << c.text << '"';
}

// The entries go in from index 0 whatever `first` is. The list needs one entry more than there are
// tracks, because the last track's length comes from the start of the entry after it.
TOC MakeToc(int first, int last, std::initializer_list<std::pair<uint32_t, bool>> entries) {
    TOC toc;
    // Entries that are not listed stay zero, which the 99-track case below relies on.
    std::memset(&toc, 0, sizeof toc);
    toc.firstTrack = uint8_t(first);
    toc.lastTrack = uint8_t(last);
    int i = 0;
    for (auto [start, data] : entries) {
        // Bit 2 marks a data track: 0x14 for data, 0x10 for audio.
        toc.tracks[i].adrCtrl = uint8_t(0x10 | (data ? 4 : 0));
        toc.tracks[i].addr[0] = uint8_t(start >> 24);
        toc.tracks[i].addr[1] = uint8_t(start >> 16);
        toc.tracks[i].addr[2] = uint8_t(start >> 8);
        toc.tracks[i].addr[3] = uint8_t(start);
        ++i;
    }
    return toc;
}

TEST(DescribeTracks, MeasuresEachTrackAgainstTheNextEntry) {
    EXPECT_EQ(DescribeTracks(MakeToc(1, 3, {{0, false}, {150, false}, {300, false}, {400, false}})),
              "150:::150:::100");
    // A data track shows DATA in place of its length, but its start still ends the audio track
    // before it: 300 - 150 = 150.
    EXPECT_EQ(DescribeTracks(MakeToc(1, 3, {{0, false}, {150, false}, {300, true}, {400, false}})),
              "150:::150:::DATA");
    // Addresses above 16 bits use all four bytes, most significant first.
    EXPECT_EQ(DescribeTracks(MakeToc(1, 2, {{0x10000, false}, {0x1020304, false}, {0x1020305, false}})),
              "16843524:::1");
    // A track that starts where the next one does is 0 frames long.
    EXPECT_EQ(DescribeTracks(MakeToc(1, 2, {{0, false}, {0, false}, {10, false}})), "0:::10");
}

TEST(DescribeTracks, RefusesATableThatNamesMoreTracksThanItHolds) {
    // 99 is the highest last track that fits, as its end is read from the hundredth entry.
    TOC toc = MakeToc(1, 99, {});
    EXPECT_TRUE(DescribeTracks(toc).has_value());
    toc.lastTrack = 100;
    EXPECT_FALSE(DescribeTracks(toc).has_value());
    toc.lastTrack = 255;
    EXPECT_FALSE(DescribeTracks(toc).has_value());
}

TEST(SplitCdDeviceList, SkipsEmptyEntriesAndKeepsAtMostEight) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitCdDeviceList(""), V{});
    EXPECT_EQ(SplitCdDeviceList(":::"), V{});
    EXPECT_EQ(SplitCdDeviceList("/dev/sr0"), V{"/dev/sr0"});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(SplitCdDeviceList(":a.cue::/x/b.toc:"), (V{"a.cue", "/x/b.toc"}));
    EXPECT_EQ(SplitCdDeviceList("1:2:3:4:5:6:7:8:9:10"), (V{"1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(WriteWavHeader, WritesTheHeaderAtTheStartOfTheFile) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // This leaves the file position at 10, so the check fails if the header is written there and
    // not at the start.
    std::fputs("0123456789", f);
    ASSERT_TRUE(WriteWavHeader(f, 52 * 2352));
    uint8_t h[44];
    std::rewind(f);
    ASSERT_EQ(std::fread(h, 1, sizeof h, f), sizeof h);
    std::fclose(f);
    // The data size is 52 * 2352 = 122304 (0x1DDC0), and the RIFF size is 36 more, 0x1DDE4. The
    // byte rate is 44100 * 4 = 176400 (0x2B110).
    const uint8_t expected[44] = {'R', 'I', 'F', 'F', 0xE4, 0xDD, 0x01, 0x00, 'W', 'A', 'V', 'E',
                                  'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                                  0x10, 0xB1, 0x02, 0x00, 4, 0, 16, 0, 'd', 'a', 't', 'a',
                                  0xC0, 0xDD, 0x01, 0x00};
    EXPECT_EQ(std::memcmp(h, expected, sizeof h), 0);
    // A null file counts as success.
    EXPECT_TRUE(WriteWavHeader(nullptr, 0));
}

}  // namespace
}  // namespace velmora
