// The waveform peak summary: every answer checked against the samples
// themselves, for stretches that meet block edges and those that do not,
// more columns than samples, the song's ends and sizes that fill no block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "jobs/peak_store.h"
#include "jobs/peak_summary.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct Memory : SampleReader {
    std::vector<int16_t> s;
    size_t Read(uint64_t first, size_t count, int16_t* out) override {
        if (first >= s.size()) return 0;
        count = std::min<size_t>(count, s.size() - first);
        std::copy_n(s.begin() + static_cast<ptrdiff_t>(first), count, out);
        return count;
    }
};

// A song-like signal: a tone under noise, with a spike on the last frame so
// that a lost partial block shows.
std::vector<int16_t> Song(size_t n) {
    std::vector<int16_t> s(n);
    uint32_t r = 12345;
    for (size_t i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        const double v = 9000 * std::sin(i * 0.031) + static_cast<int>((r >> 16) % 4001) - 2000;
        s[i] = static_cast<int16_t>(v);
    }
    if (n) s[n - 1] = 32000;
    return s;
}

PeakSummary Summarise(const std::vector<int16_t>& s) {
    PeakSummary p;
    p.Append(s.data(), s.size());
    return p;
}

// The lowest and highest sample of frames [a, b), or kNoAudio.
Peak Exact(const std::vector<int16_t>& s, int64_t a, int64_t b) {
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, static_cast<int64_t>(s.size()));
    if (a >= b) return kNoAudio;
    auto [lo, hi] = std::minmax_element(s.begin() + a, s.begin() + b);
    return {*lo, *hi};
}


struct StretchCase {
    const char* name;
    size_t frames;
    double start, end;
    int columns;
};

// Columns that meet block (or sample) edges hold exactly the samples' peaks;
// others are within half a block of them at either edge.
TEST(PeakSummary, StretchesAgreeWithTheSamples) {
    const StretchCase cases[] = {
        {"whole song, fewer columns than blocks", 100003, 0, 100003, 680},
        {"blocks of 4096, edges on blocks", 300000, 4096 * 3, 4096 * 3 + 4096 * 4 * 16, 16},
        {"blocks of 64, edges on blocks", 300000, 640, 640 + 256 * 100, 100},
        {"two frames a column", 5000, 1000, 2000, 500},
        {"one frame a column", 5000, 1000, 2000, 1000},
        {"odd stretch, odd columns", 123457, 777.25, 99999.75, 333},
        {"past the song's end", 10001, 9000, 11000, 400},
        {"before the song's start", 10001, -500, 1500, 400},
        {"size that fills no block", 37, 0, 37, 37},
        {"a single frame", 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Memory m;
        m.s = Song(c.frames);
        PeakSummary sum = Summarise(m.s);
        std::vector<Peak> got(static_cast<size_t>(c.columns));
        ASSERT_TRUE(StretchPeaks(sum, m, c.start, c.end, c.columns, got.data()));
        const double w = (c.end - c.start) / c.columns;
        // Block edges within a column count as exact when the stretch is
        // made of whole blocks of the level the summary uses.
        const size_t block = w >= 4 * PeakSummary::kFirstBlock ? PeakSummary::kFirstBlock : 1;
        const auto slack = static_cast<int64_t>(block / 2);
        for (int i = 0; i < c.columns; ++i) {
            const auto a = static_cast<int64_t>(std::ceil(c.start + i * w));
            const auto b = static_cast<int64_t>(std::ceil(c.start + (i + 1) * w));
            const Peak inner = Exact(m.s, a + slack, b - slack), outer = Exact(m.s, a - slack, b + slack);
            const Peak p = got[static_cast<size_t>(i)];
            if (outer == kNoAudio) {
                EXPECT_EQ(p, kNoAudio) << "column " << i;
                continue;
            }
            ASSERT_FALSE(p == kNoAudio) << "column " << i;
            EXPECT_GE(p.min, outer.min) << "column " << i;
            EXPECT_LE(p.max, outer.max) << "column " << i;
            if (!(inner == kNoAudio)) {
                EXPECT_LE(p.min, inner.min) << "column " << i;
                EXPECT_GE(p.max, inner.max) << "column " << i;
            }
            if (std::fmod(c.start, static_cast<double>(block)) == 0 && std::fmod(w, static_cast<double>(block)) == 0) {
                EXPECT_EQ(p, Exact(m.s, a, b)) << "column " << i;
            }
        }
        // The spike on the last frame is never lost when the song's end is
        // in the stretch.
        if (c.end >= c.frames && c.start < c.frames) {
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](Peak p) { return p.max == 32000; }));
        }
    }
}

// More columns than samples: the columns trace the line through the samples,
// so each column between two samples lies between their values.
TEST(PeakSummary, ColumnsBetweenSamplesTraceTheLine) {
    Memory m;
    m.s = {0, 1000, -1000, 3000, 3000, 0};
    PeakSummary sum = Summarise(m.s);
    std::vector<Peak> got(60);
    ASSERT_TRUE(StretchPeaks(sum, m, 0, 6, 60, got.data()));
    for (int i = 0; i < 60; ++i) {
        const double t = (i + 0.5) / 10;
        const auto k = static_cast<size_t>(t);
        const Peak p = got[static_cast<size_t>(i)];
        EXPECT_EQ(p.min, p.max) << i;
        const int16_t lo = k + 1 < m.s.size() ? std::min(m.s[k], m.s[k + 1]) : m.s[k];
        const int16_t hi = k + 1 < m.s.size() ? std::max(m.s[k], m.s[k + 1]) : m.s[k];
        EXPECT_GE(p.min, lo) << i;
        EXPECT_LE(p.max, hi) << i;
    }
    // Column 0 holds frame 0, column 10 frame 1 (its first edge is on it).
    EXPECT_EQ(got[0], (Peak{0, 0}));
    EXPECT_EQ(got[10], (Peak{1000, 1000}));
    EXPECT_EQ(got[15].min, -100);  // at 1.55 frames: 55% of the way from 1000 to -1000
}

// A song that arrives in pieces of any size is summarised as if whole.
TEST(PeakSummary, AppendingInPiecesEqualsAllAtOnce) {
    const std::vector<int16_t> s = Song(70001);
    PeakSummary whole = Summarise(s), pieces;
    const size_t sizes[] = {1, 63, 1000, 7, 4096, 65};
    size_t at = 0;
    for (size_t i = 0; at < s.size(); ++i) {
        const size_t n = std::min(sizes[i % 6], s.size() - at);
        pieces.Append(s.data() + at, n);
        at += n;
    }
    EXPECT_EQ(pieces.Frames(), whole.Frames());
    for (int l = 0; l < PeakSummary::kLevels; ++l) {
        ASSERT_EQ(pieces.Level(l).size(), whole.Level(l).size()) << l;
        for (size_t j = 0; j < whole.Level(l).size(); ++j) EXPECT_EQ(pieces.Level(l)[j], whole.Level(l)[j]);
    }
    EXPECT_EQ(whole.Level(0).size(), (70001 + 63) / 64);
}

TEST(PeakSummary, RefusesEmptyStretchesAndNoColumns) {
    Memory m;
    m.s = Song(1000);
    PeakSummary sum = Summarise(m.s);
    Peak p[4];
    EXPECT_FALSE(StretchPeaks(sum, m, 10, 10, 4, p));
    EXPECT_FALSE(StretchPeaks(sum, m, 20, 10, 4, p));
    EXPECT_FALSE(StretchPeaks(sum, m, 0, 10, 0, p));
    EXPECT_FALSE(StretchPeaks(sum, m, 0, NAN, 4, p));
}

TEST(PeakSummary, Base64OfLittleEndianPairs) {
    const Peak p[] = {{-1, 1}, {-32768, 32767}};
    // ff ff 01 00 | 00 80 ff 7f
    EXPECT_EQ(PeaksToBase64(p, 2), "//8BAACA/38=");
    EXPECT_EQ(PeaksToBase64(p, 1), "//8BAA==");
    EXPECT_EQ(PeaksToBase64(p, 0), "");
}

// ---- the WAV file ----

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

std::string Header(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize,
                   const std::string& extra = "") {
    std::string fmt = Le16(format) + Le16(channels) + Le32(rate) + Le32(rate * channels * bits / 8) +
                      Le16(static_cast<uint16_t>(channels * bits / 8)) + Le16(bits);
    return "RIFF" + Le32(36 + dataSize) + "WAVE" + "fmt " + Le32(16) + fmt + extra + "data" + Le32(dataSize);
}

TEST(PeakStore, WavHeaders) {
    struct Case {
        const char* name;
        std::string head;
        uint64_t fileSize;
        bool ok;
        uint64_t offset, frames;
    };
    const std::string list = "LIST" + Le32(5) + "abcde" + std::string(1, '\0');  // odd size, padded
    const Case cases[] = {
        {"canonical mono", Header(1, 1, 11025, 16, 2000), 44 + 2000, true, 44, 1000},
        {"a chunk before the samples", Header(1, 1, 11025, 16, 2000, list), 58 + 2000, true, 58, 1000},
        {"still being written", Header(1, 1, 11025, 16, 0xFFFFFFFFu), 44 + 901, true, 44, 450},
        {"size not yet written", Header(1, 1, 11025, 16, 0), 44 + 600, true, 44, 300},
        {"cut short", Header(1, 1, 11025, 16, 2000), 44 + 1001, true, 44, 500},
        {"stereo", Header(1, 2, 44100, 16, 4000), 44 + 4000, true, 44, 1000},
        {"8-bit", Header(1, 1, 11025, 8, 2000), 44 + 2000, false, 0, 0},
        {"float", Header(3, 1, 11025, 16, 2000), 44 + 2000, false, 0, 0},
        {"not RIFF", "RIFX" + Header(1, 1, 11025, 16, 2000).substr(4), 2044, false, 0, 0},
        {"no data chunk", Header(1, 1, 11025, 16, 2000).substr(0, 36), 36, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WavLayout l;
        std::string error;
        const bool ok = ParseWavLayout(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size(), c.fileSize,
                                       &l, &error);
        EXPECT_EQ(ok, c.ok) << error;
        if (ok) {
            EXPECT_EQ(l.dataOffset, c.offset);
            EXPECT_EQ(l.frames, c.frames);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

std::vector<int16_t> Decode(const std::string& b64) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : b64) {
        if (ch == '=') break;
        acc = acc << 6 | static_cast<uint32_t>(abc.find(ch));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>(acc >> bits));
        }
    }
    std::vector<int16_t> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return v;
}

// Through a real file: errors as texts, the real level, and a file that
// grows (still being written) shows its new frames.  At 6400 Hz a hundredth
// is one block of the summary, so the columns are exact.
TEST(PeakStore, AnswersFromTheFileAndFollowsItsGrowth) {
    const fs::path dir = fs::temp_directory_path() / ("velmora-peaks-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path wav = dir / "song.rmx";
    // 2 s of a quiet level (1000) then, later, 1 s of a loud one (20000).
    const uint32_t rate = 6400;
    auto write = [&](size_t frames, bool append, int16_t level) {
        std::ofstream f(wav, append ? std::ios::binary | std::ios::app : std::ios::binary);
        if (!append) f << Header(1, 1, rate, 16, 0xFFFFFFFFu);
        for (size_t i = 0; i < frames; ++i) f << Le16(static_cast<uint16_t>(i % 2 ? level : -level));
    };
    write(2 * rate, false, 1000);
    PeakStore store;
    EXPECT_EQ(store.Answer((dir / "none.wav").string(), "0", "100", 10).rfind("ERROR: ", 0), 0u);
    EXPECT_EQ(store.Answer(wav.string(), "100", "100", 10).rfind("ERROR: ", 0), 0u);
    EXPECT_EQ(store.Answer(wav.string(), "0", "x", 10).rfind("ERROR: ", 0), 0u);
    EXPECT_EQ(store.Answer(wav.string(), "0", "100", 0).rfind("ERROR: ", 0), 0u);
    EXPECT_EQ(store.Answer(wav.string(), "0", "100", PeakStore::kMaxColumns + 1).rfind("ERROR: ", 0), 0u);

    // 0 to 3 s in three columns: the third is past the end for now.
    std::vector<int16_t> v = Decode(store.Answer(wav.string(), "0", "300", 3));
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v, (std::vector<int16_t>{-1000, 1000, -1000, 1000, 1, -1}));
    write(rate, true, 20000);
    v = Decode(store.Answer(wav.string(), "0", "300", 3));
    EXPECT_EQ(v, (std::vector<int16_t>{-1000, 1000, -1000, 1000, -20000, 20000}));
    // A summary built ahead (while the page waits for the waveform job)
    // answers the same.
    PeakStore warmed;
    warmed.Warm(wav.string());
    EXPECT_EQ(warmed.Answer(wav.string(), "0", "300", 3), store.Answer(wav.string(), "0", "300", 3));
    // A fraction of a hundredth is honoured: the deepest zoom.
    v = Decode(store.Answer(wav.string(), "199.97", "200.01", 1));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], -20000);
    EXPECT_EQ(v[1], 1000);
    fs::remove_all(dir);
}

// Runs `call` on a thread of its own.  A call that does not come back in
// time is stuck (an open() waiting for a pipe's writer, say, or a lock held
// across it) and cannot be joined: the test says so and ends its process,
// rather than hanging the suite.
template <typename Call>
void WithinDeadline(const char* what, Call call) {
    std::packaged_task<void()> task(std::move(call));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not answer: the peak store is stuck\n", what);
        std::fflush(stderr);
        _exit(1);
    }
    runner.join();
    done.get();
}

// A page may name anything as the WAV: a named pipe (whose open would wait
// for a writer), a folder, a device, a link.  Each is refused at once with
// an error, and the store goes on answering for the real WAV.
TEST(PeakStore, RefusesWhatIsNotARegularFileAtOnce) {
    const fs::path dir = fs::temp_directory_path() / ("velmora-peaks-odd-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.wav");
    const fs::path wav = dir / "song.wav";
    {
        std::ofstream f(wav, std::ios::binary);
        f << Header(1, 1, 6400, 16, 2 * 6400);
        for (int i = 0; i < 6400; ++i) f << Le16(static_cast<uint16_t>(i % 2 ? 1000 : -1000));
    }
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(wav, dir / "link.wav");
    const std::string odd[] = {(dir / "pipe.wav").string(), (dir / "folder.wav").string(), "/dev/zero",
                               (dir / "link.wav").string()};
    PeakStore store;
    const std::string good = store.Answer(wav.string(), "0", "100", 4);
    ASSERT_EQ(good.rfind("ERROR: ", 0), std::string::npos) << good;
    for (const std::string& path : odd) {
        SCOPED_TRACE(path);
        WithinDeadline(path.c_str(), [&] {
            EXPECT_EQ(store.Answer(path, "0", "100", 4).rfind("ERROR: ", 0), 0u);
            EXPECT_FALSE(store.Follow(path).readable);
            EXPECT_FALSE(store.Warm(path).empty());
            EXPECT_EQ(store.Answer(wav.string(), "0", "100", 4), good);
        });
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
