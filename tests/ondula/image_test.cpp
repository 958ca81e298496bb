// The drawn images, decoded again with libjpeg: sizes, names, and which
// pixels carry the bar colour.
#include <gtest/gtest.h>

#include <cmath>

#include "jpeg_image.h"
#include "ondula/output_name.h"
#include "ondula/render.h"
#include "wav_fixture.h"

namespace ondula_test {
namespace {

constexpr int kCentre = 40;

// JPEG keeps the two colours apart: every pixel stays close to the colour
// it is sorted into.
constexpr int kMaxChannelError = 64;

Image decoded(const std::filesystem::path& p) {
    Image image = decode_jpeg(p.string());
    EXPECT_EQ(image.error, "") << p;
    EXPECT_EQ(image.height, 80) << p;
    EXPECT_EQ(image.components, 3) << p;
    if (!image.rgb.empty()) {
        EXPECT_LE(image.worst_channel_error(), kMaxChannelError) << p;
    }
    return image;
}

bool all_background(const Image& image) {
    for (int x = 0; x < image.width; ++x)
        if (image.lit_rows(x) != 0) return false;
    return !image.rgb.empty();
}

// A bar is mirrored about the centre row: row 40 - d is lit exactly when
// row 40 + d is (d = 1..39), and the lit rows form one unbroken band.
void expect_mirrored_bars(const Image& image) {
    for (int x = 0; x < image.width; ++x) {
        for (int d = 1; d < 40; ++d)
            ASSERT_EQ(image.lit(x, kCentre - d), image.lit(x, kCentre + d)) << "column " << x << " d " << d;
        const int rows = image.lit_rows(x);
        if (rows == 0) continue;
        const int h = rows >= 80 ? 40 : (rows - 1) / 2;
        for (int y = 0; y < 80; ++y)
            ASSERT_EQ(image.lit(x, y), y >= kCentre - h && y <= kCentre + std::min(h, 39)) << x << "," << y;
    }
}

struct SongCase {
    const char* name;
    size_t samples;
    const char* printed;
    std::vector<std::pair<std::string, int>> images;  // file name, width
};

void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }

class SongTest : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongTest, PrintsTheLengthAndWritesBothImages) {
    const SongCase& c = GetParam();
    TempDir dir;
    Wav w;
    w.samples = noise(c.samples, 12000);
    write_file(dir / "song.wav", w.bytes());

    const Outcome o = run_ondula({(dir / "song.wav").string()});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, c.printed);  // no line end

    std::vector<std::string> expected{"song.wav"};
    for (const auto& [name, width] : c.images) {
        expected.push_back(name);
        const Image image = decoded(dir / name);
        EXPECT_EQ(image.width, width) << name;
        expect_mirrored_bars(image);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SongTest,
    ::testing::Values(
        // Zoom factor 1: the second call writes song-1.jpg again.
        SongCase{"one_minute", seconds(60), "6000", {{"song-1.jpg", 680}}},
        SongCase{"one_minute_45", seconds(105), "10500", {{"song-1.jpg", 680}, {"song-2.jpg", 1360}}},
        SongCase{"six_minutes_30", seconds(390), "39000", {{"song-1.jpg", 680}, {"song-7.jpg", 4760}}},
        SongCase{"one_sample", 1, "0", {{"song-1.jpg", 680}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The data size is not compared with the file: reading stops at the first
// column of the zoom-1 image that the file cannot fill, before any image is
// written, whatever the song's own zoom factor.
struct ShortCase {
    const char* name;
    std::int32_t announced;
    size_t held;
    const char* message;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortFileTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortFileTest, FailsAtTheFirstShortColumn) {
    const ShortCase& c = GetParam();
    TempDir dir;
    Wav w;
    w.samples = noise(c.held, 12000);
    w.size(c.announced);
    write_file(dir / "song.wav", w.bytes());
    const Outcome o = run_ondula({(dir / "song.wav").string()});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, c.message);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"song.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortFileTest,
    ::testing::Values(
        // 50 000 samples announced: 73 or 74 a column; 1000 fill 13 columns.
        ShortCase{"zoom_1", 100000, 1000,
                  "Error: Cannot read 74 samples from input-file (@ pixel 13 of 680)\n"
                  "Error: Could not generate zf1 waveform\n"},
        // 1:45 announced (zoom factor 2), 50 000 samples there: 29 columns.
        ShortCase{"zoom_2", 2315250, 50000,
                  "Error: Cannot read 1702 samples from input-file (@ pixel 29 of 680)\n"
                  "Error: Could not generate zf1 waveform\n"},
        // The last sample missing.
        ShortCase{"last_sample", 2002, 1000,
                  "Error: Cannot read 2 samples from input-file (@ pixel 679 of 680)\n"
                  "Error: Could not generate zf1 waveform\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Draws one image of `samples` with make_ondula and decodes it.
Image draw(const std::vector<std::int16_t>& samples, int zoom, const TempDir& dir) {
    Wav w;
    w.samples = samples;
    write_file(dir / "song.wav", w.bytes());
    const std::string wav = (dir / "song.wav").string();
    EXPECT_EQ(ondula::make_ondula(wav.c_str(), static_cast<std::int32_t>(samples.size() * 2), zoom, stdout), 0);
    return decoded(ondula::output_name(wav, zoom));
}

// Both images from one read of the samples are the images drawn one at a
// time, to the byte.
TEST(Pixels, OneReadDrawsWhatTwoReadsDraw) {
    TempDir dir;
    Wav w;
    w.samples = noise(680 * 5 * 150, 12000);
    for (size_t i = 0; i < w.samples.size(); i += 7000) w.samples[i] = 32767;  // some texture
    write_file(dir / "song.wav", w.bytes());
    const std::string wav = (dir / "song.wav").string();
    auto bytes_of = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const int zoom : {1, 2, 5}) {
        const int zooms[2] = {1, zoom};
        ASSERT_EQ(ondula::make_ondulas(wav.c_str(), static_cast<std::int32_t>(w.samples.size() * 2), zooms, 2, stdout),
                  -1);
        const std::string together_1 = bytes_of(ondula::output_name(wav, 1));
        const std::string together_z = bytes_of(ondula::output_name(wav, zoom));
        for (const int z : {1, zoom}) {
            ASSERT_EQ(ondula::make_ondula(wav.c_str(), static_cast<std::int32_t>(w.samples.size() * 2), z, stdout), 0);
        }
        EXPECT_EQ(bytes_of(ondula::output_name(wav, 1)), together_1) << zoom;
        EXPECT_EQ(bytes_of(ondula::output_name(wav, zoom)), together_z) << zoom;
        EXPECT_GT(together_z.size(), 1000u);
    }
}

// Silence: every column is 0, the maximum is 0, and 0 / 0 draws nothing,
// not even the centre row.
TEST(Pixels, SilenceIsAllBackground) {
    TempDir dir;
    EXPECT_TRUE(all_background(draw(std::vector<std::int16_t>(seconds(2), 0), 1, dir)));
}

// Up to 680 samples: each column holds one sample (deviation 0) or none
// (not a number).  Exactly 680 samples leave a few columns empty as well,
// since rounding moves some column ends down by one; their two-sample
// neighbours are within four positions of an empty column and become not a
// number too.  Either way the maximum is 0 and nothing is drawn.
TEST(Pixels, NoLongerThanTheImageIsAllBackground) {
    for (size_t samples : {1, 500, 679, 680}) {
        TempDir dir;
        EXPECT_TRUE(all_background(draw(noise(samples, 20000), 1, dir))) << samples;
    }
}

// A column whose samples are all the same: its variance comes out as a tiny
// negative number (no clamping), its deviation is not a number, and through
// the local mean so is every column within four positions of it.  Those
// nine columns are background; the rest of the song is drawn.
TEST(Pixels, NotANumberColumnDarkensItsNeighbourhood) {
    TempDir dir;
    const std::int64_t total = 680 * 200;
    std::vector<std::int16_t> samples = noise(total, 12000);
    const int flat = 200;
    for (std::int64_t i = ondula::column_end(total, flat - 1, 680); i < ondula::column_end(total, flat, 680); ++i)
        samples[i] = 30000;
    const Image image = draw(samples, 1, dir);
    for (int x = 0; x < 680; ++x) {
        if (x >= flat - 4 && x <= flat + 4)
            EXPECT_EQ(image.lit_rows(x), 0) << x;
        else
            EXPECT_GT(image.lit_rows(x), 1) << x;
    }
}

// One column much louder than the rest is raised to 1 by the contrast step,
// becomes the maximum exactly and is lit from the top row to the bottom
// row; no other column reaches the top.
TEST(Pixels, LoudestColumnFillsTheHeight) {
    TempDir dir;
    const std::int64_t total = 680 * 200;
    std::vector<std::int16_t> samples = noise(total, 3000);
    const int loud = 300;
    const std::int64_t from = ondula::column_end(total, loud - 1, 680);
    const std::int64_t to = ondula::column_end(total, loud, 680);
    const std::vector<std::int16_t> burst = square(to - from, 30000);
    std::copy(burst.begin(), burst.end(), samples.begin() + from);

    const Image image = draw(samples, 1, dir);
    EXPECT_EQ(image.lit_rows(loud), 80);
    for (int x = 0; x < 680; ++x) {
        if (x == loud) continue;
        EXPECT_FALSE(image.lit(x, 0)) << x;
        EXPECT_TRUE(image.lit(x, kCentre)) << x;
    }
    expect_mirrored_bars(image);
}

// A loud first half and a quiet second half, both steady.  In a steady
// stretch the local mean equals the value, so the contrast step changes
// nothing there; the loud half is just above full scale (+32767, -32768),
// which caps it at 1 and makes the loudest column exactly 1.  So the bar
// heights follow from the quiet half's loudness alone: zoom factors 1 and 2
// subtract half the local mean and apply the lift table, 3 and above do
// neither.
double lifted(double v) {
    v -= 0.5 * v;
    const double table[][3] = {{0.3, 0.4, 0.02},  {0.4, 0.45, 0.05}, {0.45, 0.5, 0.07}, {0.5, 0.55, 0.09},
                               {0.55, 0.6, 0.1},  {0.6, 0.7, 0.12},  {0.7, 0.8, 0.14},  {0.8, 1e9, 0.18}};
    for (const auto& row : table)
        if (v >= row[0] && v < row[1]) return v + row[2];
    return v;
}

int band(double value) { return 2 * static_cast<int>(40 * value) + 1; }

TEST(Pixels, ZoomThreeAndAboveSkipTheSubtractionAndTable) {
    constexpr int kQuiet = 2148;  // loudness 0.27
    const double quiet = ondula::rmslog(kQuiet / 32767.0, 20);
    std::vector<std::int16_t> samples = square(4760 * 200, 32767);
    for (size_t i = 1; i < samples.size() / 2; i += 2) samples[i] = -32768;
    const std::vector<std::int16_t> tail = square(samples.size() / 2, kQuiet);
    std::copy(tail.begin(), tail.end(), samples.begin() + samples.size() / 2);

    const struct {
        int loud_rows, quiet_rows;
    } plain{80, band(quiet)}, lift{band(lifted(1.0)), band(lifted(quiet))};
    ASSERT_EQ(plain.quiet_rows, 21);
    ASSERT_EQ(lift.loud_rows, 47);
    ASSERT_EQ(lift.quiet_rows, 11);

    TempDir dir;
    for (int zoom = 1; zoom <= 7; ++zoom) {
        const Image image = draw(samples, zoom, dir);
        const int width = 680 * zoom;
        const auto& expected = zoom >= 3 ? plain : lift;
        EXPECT_EQ(image.lit_rows(width / 4), expected.loud_rows) << "zoom " << zoom;
        EXPECT_EQ(image.lit_rows(3 * width / 4), expected.quiet_rows) << "zoom " << zoom;
    }
}

}  // namespace
}  // namespace ondula_test
