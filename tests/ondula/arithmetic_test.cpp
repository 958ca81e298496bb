// Length, zoom factor, column layout, image names and the neighbourhood
// contrast step.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <limits>
#include <vector>

#include "ondula/output_name.h"
#include "ondula/render.h"
#include "ondula/wav_header.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Arithmetic, MyRoundTruncatesAfterAddingAHalf) {
    EXPECT_EQ(ondula::my_round(0.0), 0);
    EXPECT_EQ(ondula::my_round(0.49), 0);
    EXPECT_EQ(ondula::my_round(0.5), 1);
    EXPECT_EQ(ondula::my_round(1.5), 2);
    EXPECT_EQ(ondula::my_round(2.5), 3);  // halves go up, not to even
    EXPECT_EQ(ondula::my_round(-0.7), 0);  // toward zero after the half
}

TEST(Arithmetic, RmslogMapsZeroAndOneToThemselves) {
    EXPECT_EQ(ondula::rmslog(0, 20), 0);
    EXPECT_DOUBLE_EQ(ondula::rmslog(1, 20), 1);
    EXPECT_NEAR(ondula::rmslog(0.5, 20), std::log10(10.5) / std::log10(20), 1e-15);
    EXPECT_DOUBLE_EQ(ondula::mylog(8, 2), 3);
    EXPECT_TRUE(std::isnan(ondula::rmslog(kNaN, 20)));
}

struct LengthCase {
    std::int32_t data_size;
    int length;
    int zoom;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.data_size; }

class LengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthTest, LengthAndZoomFactor) {
    const LengthCase& c = GetParam();
    EXPECT_EQ(ondula::song_length(c.data_size), c.length) << c.data_size;
    EXPECT_EQ(ondula::zoom_factor(c.length), c.zoom) << c.length;
}

// Zoom factor steps at 1:30, 2:30, ... 6:30 (data size 22050 bytes a second).
INSTANTIATE_TEST_SUITE_P(Table, LengthTest,
                         ::testing::Values(LengthCase{2, 0, 1}, LengthCase{110, 0, 1}, LengthCase{111, 1, 1},
                                           LengthCase{1323000, 6000, 1},   // 1:00
                                           LengthCase{1984499, 9000, 2},   // 1:30 less a hair rounds up
                                           LengthCase{1984279, 8999, 1},   // 1:29.99
                                           LengthCase{2315250, 10500, 2},  // 1:45
                                           LengthCase{3307500, 15000, 3},  // 2:30
                                           LengthCase{3307279, 14999, 2},
                                           LengthCase{7497000, 34000, 6},   // 5:40
                                           LengthCase{8599279, 38999, 6},   // 6:29.99
                                           LengthCase{8599500, 39000, 7},   // 6:30
                                           LengthCase{52920000, 240000, 7},  // 40:00
                                           LengthCase{INT32_MAX, 9739155, 7}),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param.data_size); });

TEST(Arithmetic, ZoomFactorStaysWithinOneAndSeven) {
    EXPECT_EQ(ondula::zoom_factor(-100000), 1);
    EXPECT_EQ(ondula::zoom_factor(2999), 1);
    EXPECT_EQ(ondula::zoom_factor(3000), 1);  // rounds to 1
    EXPECT_EQ(ondula::zoom_factor(1 << 30), 7);
}

// Columns tile the song: they end in order, the last one at the song's end,
// and hold the samples per pixel or one more, except where floating-point
// rounding of the fraction moves an end down by one.
TEST(Arithmetic, ColumnsTileTheSong) {
    for (int width : {680, 1360, 4760})
        for (std::int64_t total : {1LL, 2LL, 679LL, 680LL, 681LL, 1361LL, 6615000LL, 1073741823LL}) {
            std::int64_t previous = 0, counted = 0;
            for (int q = 0; q < width; ++q) {
                const std::int64_t end = ondula::column_end(total, q, width);
                ASSERT_GE(end, previous) << total << " " << q;
                const std::int64_t n = end - previous;
                const std::int64_t per_pixel = total / width;
                ASSERT_TRUE(n >= per_pixel - 1 && n <= per_pixel + 2) << total << " " << q << " " << n;
                counted += n;
                previous = end;
            }
            EXPECT_EQ(previous, total);
            EXPECT_EQ(counted, total);
        }
}

// 680 samples in 680 columns: the fraction (q + 1) / 680 is not exact, so
// some columns end one sample short and a neighbour gets none.
TEST(Arithmetic, RoundingLeavesSomeColumnsEmpty) {
    int empty = 0, doubled = 0;
    std::int64_t previous = 0;
    for (int q = 0; q < 680; ++q) {
        const std::int64_t end = ondula::column_end(680, q, 680);
        empty += end - previous == 0;
        doubled += end - previous == 2;
        previous = end;
    }
    EXPECT_GT(empty, 0);
    EXPECT_EQ(empty, doubled);
}

struct NameCase {
    const char* path;
    int zoom;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.path << " " << c.zoom; }

class OutputNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNameTest, ReplacesTheLastFourCharacters) {
    const NameCase& c = GetParam();
    EXPECT_EQ(ondula::output_name(c.path, c.zoom), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputNameTest,
    ::testing::Values(NameCase{"C:\\a\\b.wav", 1, "C:\\a\\b-1.jpg"}, NameCase{"C:\\a\\b.wav", 4, "C:\\a\\b-4.jpg"},
                      NameCase{"/tmp/song.wav", 7, "/tmp/song-7.jpg"},
                      NameCase{"/tmp/song.flac", 2, "/tmp/song.-2.jpg"},  // any four characters go
                      NameCase{".wav", 3, "-3.jpg"}, NameCase{"abcd", 1, "-1.jpg"},
                      // Shorter than four characters: nothing is cut, the suffix is appended.
                      NameCase{"abc", 1, "abc-1.jpg"}, NameCase{"a", 5, "a-5.jpg"}, NameCase{"", 1, "-1.jpg"}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.path; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return "path_" + name + "_zoom_" + std::to_string(info.param.zoom);
    });

TEST(Arithmetic, NameBufferIsThePathLengthPlusSix) {
    EXPECT_EQ(ondula::output_name_size("song.wav", 1), 14u);
    EXPECT_EQ(ondula::output_name_size("song.wav", 7), 14u);
    EXPECT_EQ(ondula::output_name_size("abc", 1), 10u);  // "abc-1.jpg" and its zero
}

// enhance_data on a flat neighbourhood: the contrast step leaves v (e = v),
// x = 0.5 halves it, and the table lifts the mid range.  Every value here is
// a binary fraction, so the local mean is exact.
struct FlatCase {
    double value;
    double x;
    double result;
};

void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.value << " x " << c.x; }

class EnhanceFlatTest : public ::testing::TestWithParam<FlatCase> {};

TEST_P(EnhanceFlatTest, SubtractsAndLifts) {
    const FlatCase& c = GetParam();
    std::vector<double> values(20, c.value);
    ondula::enhance_data(values.data(), 20, 5, c.x);
    for (double v : values) EXPECT_DOUBLE_EQ(v, c.result) << c.value << " x " << c.x;
}

INSTANTIATE_TEST_SUITE_P(Table, EnhanceFlatTest,
                         ::testing::Values(FlatCase{0.5, 0.5, 0.25},             // below 0.3: nothing added
                                           FlatCase{0.625, 0.5, 0.3125 + 0.02},  // [0.3, 0.4)
                                           FlatCase{0.875, 0.5, 0.4375 + 0.05},  // [0.4, 0.45)
                                           FlatCase{0.9375, 0.5, 0.46875 + 0.07},
                                           FlatCase{1.0, 0.5, 0.5 + 0.09},  // from 0.5 inclusive
                                           FlatCase{1.125, 0.5, 0.5625 + 0.1},
                                           FlatCase{1.25, 0.5, 0.625 + 0.12},
                                           FlatCase{1.5, 0.5, 0.75 + 0.14},
                                           FlatCase{1.625, 0.5, 0.8125 + 0.18},
                                           FlatCase{1.75, 0.5, 1.0},  // 0.875 + 0.18, capped at 1
                                           FlatCase{0.375, 0.0, 0.375},  // x = 0: no subtraction, no table
                                           FlatCase{0.75, 0.0, 0.75},
                                           FlatCase{3.0, 0.0, 1.0}),
                         [](const auto& info) {
                             return "value_" + std::to_string(static_cast<int>(info.param.value * 10000)) +
                                    (info.param.x != 0 ? "_x_half" : "_x_zero");
                         });

// Two values: the window takes each value itself twice, and the contrast
// step pushes the larger up and the smaller down.
TEST(Enhance, ContrastAgainstTheLocalMean) {
    double values[2] = {1.0, 0.5};
    ondula::enhance_data(values, 2, 5, 0);
    // values[0]: e = (1 + 1 + 0.5) / 3, v = 1 - ln(e) > 1, capped at 1.
    EXPECT_EQ(values[0], 1.0);
    // values[1]: e = (0.5 + 1 + 0.5) / 3, v = 0.5 + 0.5 ln(0.75).
    EXPECT_NEAR(values[1], 0.35615896377410955, 1e-15);
}

// A value that is not a number poisons the local mean of every positive
// value within n - 1 positions; zero and not-a-number values stay as they
// are.
TEST(Enhance, NotANumberSpreadsToPositiveNeighbours) {
    std::vector<double> values(30, 0.4);
    values[10] = kNaN;
    values[13] = 0;
    ondula::enhance_data(values.data(), 30, 5, 0.5);
    for (int i = 0; i < 30; ++i) {
        const bool poisoned = i >= 6 && i <= 14 && i != 13;
        if (i == 13)
            EXPECT_EQ(values[i], 0);
        else
            EXPECT_EQ(std::isnan(values[i]), poisoned) << i;
    }
}

TEST(Enhance, LeavesZeroAndNegativeValues) {
    double values[3] = {0, -0.25, 0};
    ondula::enhance_data(values, 3, 5, 0.5);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], -0.25);
    EXPECT_EQ(values[2], 0);
}

}  // namespace
