// The peaks of a working WAV that is still being written: every answer
// while it grows (in pieces that split frames, with the header's sizes not
// yet written) equals the answer for a finished file of the frames present;
// the header rewritten at the end keeps it so; and a stretch decoded ahead
// answers for the frames the file has not reached, until the file holds it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/peak_store.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// At 6400 frames a second a hundredth is one block of the summary, so
// columns of whole hundredths hold exactly their samples' peaks.
constexpr uint32_t kRate = 6400;

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

std::string Header(uint32_t dataSize) {
    return "RIFF" + Le32(36 + dataSize) + "WAVE" + "fmt " + Le32(16) + Le16(1) + Le16(1) + Le32(kRate) +
           Le32(kRate * 2) + Le16(2) + Le16(16) + "data" + Le32(dataSize);
}

std::string Samples(const std::vector<int16_t>& s, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += Le16(static_cast<uint16_t>(s[i]));
    return out;
}

// Loud and quiet stretches, so that a column taken from the wrong place shows.
std::vector<int16_t> Song(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double level = (i / 3000) % 2 ? 20000 : 3000;
        s[i] = static_cast<int16_t>(level * std::sin(static_cast<double>(i) * 0.05) + static_cast<double>(i % 7));
    }
    return s;
}

class GrowingWav : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("velmora-stream-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The answer for a finished file that holds frames [0, frames) of `song`.
    std::string Finished(const std::vector<int16_t>& song, size_t frames, const std::string& a, const std::string& b,
                         int columns) {
        const fs::path ref = m_dir / ("finished-" + std::to_string(frames) + ".wav");
        std::ofstream(ref, std::ios::binary) << Header(static_cast<uint32_t>(frames * 2)) << Samples(song, 0, frames);
        PeakStore store;
        return store.Answer(ref.string(), a, b, columns);
    }

    fs::path m_dir;
};

TEST_F(GrowingWav, EveryStepAnswersAsTheFinishedFileOfTheFramesPresent) {
    const std::vector<int16_t> song = Song(5 * kRate);  // 5 s
    const std::string bytes = Samples(song, 0, song.size());
    const fs::path wav = m_dir / "song.rmx";
    std::ofstream(wav, std::ios::binary) << Header(0);  // as the writer starts it: no size yet
    PeakStore store;
    // Pieces of odd sizes: the file's end falls inside a frame half the time.
    size_t written = 0;
    for (size_t piece : {1u, 999u, 6401u, 12800u, 3u, 20000u, 24000u}) {
        piece = std::min(piece, bytes.size() - written);
        std::ofstream(wav, std::ios::binary | std::ios::app).write(bytes.data() + written, std::streamsize(piece));
        written += piece;
        const size_t frames = written / 2;
        SCOPED_TRACE(frames);
        const PeakStore::Progress p = store.Follow(wav.string());
        EXPECT_TRUE(p.readable);
        EXPECT_DOUBLE_EQ(p.decodedCs, static_cast<double>(frames) * 100 / kRate);
        if (frames == 0) continue;
        for (int columns : {500, 37}) {
            EXPECT_EQ(store.Answer(wav.string(), "0", "500", columns), Finished(song, frames, "0", "500", columns));
        }
    }
    std::ofstream(wav, std::ios::binary | std::ios::app).write(bytes.data() + written,
                                                               std::streamsize(bytes.size() - written));
    // The writer's last step: the header's sizes, rewritten in place.
    {
        std::fstream f(wav, std::ios::binary | std::ios::in | std::ios::out);
        f << Header(static_cast<uint32_t>(bytes.size()));
    }
    EXPECT_EQ(store.Answer(wav.string(), "0", "500", 500), Finished(song, song.size(), "0", "500", 500));
    EXPECT_EQ(store.Answer(wav.string(), "123.4", "130.9", 900), Finished(song, song.size(), "123.4", "130.9", 900));
}

TEST_F(GrowingWav, AStretchDecodedAheadAnswersUntilTheFileHoldsIt) {
    const std::vector<int16_t> song = Song(6 * kRate);  // 6 s
    const fs::path wav = m_dir / "song.rmx";
    const size_t have = 1 * kRate;  // the file has 1 s so far
    std::ofstream(wav, std::ios::binary) << Header(0xFFFFFFFFu) << Samples(song, 0, have);
    PeakStore store;
    // Nothing ahead yet: the columns past the file's end hold no audio.
    const std::string before = store.Answer(wav.string(), "300", "400", 100);
    EXPECT_EQ(before, Finished(song, have, "300", "400", 100));
    // 2.5 s to 4.5 s decoded ahead; another file's stretch changes nothing.
    const size_t a = kRate * 5 / 2, b = kRate * 9 / 2;
    store.SetStretch((m_dir / "other.rmx").string(), a, kRate, std::vector<int16_t>(song.begin() + a, song.begin() + b));
    EXPECT_EQ(store.Answer(wav.string(), "300", "400", 100), before);
    EXPECT_FALSE(store.Follow(wav.string()).stretch);
    store.SetStretch(wav.string(), a, kRate, std::vector<int16_t>(song.begin() + a, song.begin() + b));
    const PeakStore::Progress p = store.Follow(wav.string());
    ASSERT_TRUE(p.stretch);
    EXPECT_DOUBLE_EQ(p.stretchStartCs, 250);
    EXPECT_DOUBLE_EQ(p.stretchEndCs, 450);
    // Inside the stretch: the song's own peaks.  Across it: the file's
    // frames, nothing between, the stretch's frames, nothing after.
    const std::string whole = Finished(song, song.size(), "300", "400", 100);
    EXPECT_EQ(store.Answer(wav.string(), "300", "400", 100), whole);
    EXPECT_EQ(store.Answer(wav.string(), "250", "450", 200), Finished(song, song.size(), "250", "450", 200));
    const std::string across = store.Answer(wav.string(), "0", "600", 600);
    const std::string fileOnly = Finished(song, have, "0", "600", 600);
    const std::string all = Finished(song, song.size(), "0", "600", 600);
    // 600 columns of 4 bytes in base64: 3 columns to 16 characters.
    auto columns = [](const std::string& t, int from, int to) { return t.substr(from * 16 / 3, (to - from) * 16 / 3); };
    EXPECT_EQ(columns(across, 0, 99), columns(all, 0, 99));           // the file's 1 s
    EXPECT_EQ(columns(across, 102, 249), columns(fileOnly, 102, 249)); // not read yet
    EXPECT_EQ(columns(across, 252, 450), columns(all, 252, 450));     // the stretch
    EXPECT_EQ(columns(across, 450, 600), columns(fileOnly, 450, 600));
    // The file catches up: the stretch goes, the file answers.
    std::ofstream(wav, std::ios::binary | std::ios::app) << Samples(song, have, song.size());
    EXPECT_FALSE(store.Follow(wav.string()).stretch);
    EXPECT_EQ(store.Answer(wav.string(), "0", "600", 600), all);
}

}  // namespace
}  // namespace velmora
