// What the walk of an MP3 song's frames holds in memory: a file of the
// smallest frames there are (24 bytes: MPEG-2, 8 kbit/s, 24000 Hz, mono)
// must not cost memory in proportion to its frames.  This binary counts
// every allocation made through operator new, so that the test can tell the
// most the walk held at once.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "jobs/mp3_cut_start.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<long> g_held{0}, g_peak{0};

void* Counted(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const long now = g_held += long(malloc_usable_size(p));
    for (long peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
    }
    return p;
}
void Uncounted(void* p) {
    if (!p) return;
    g_held -= long(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace velmora {
namespace {

constexpr size_t kFrame = 24;
constexpr int64_t kSamples = 576, kRate = 24000;

TEST(Mp3WalkMemory, AFileOfTinyFramesIsWalkedInBoundedMemory) {
    // 16 MiB of frames: 699050 of them, 4 h 39 min of sound.
    constexpr int64_t kFrames = (16 << 20) / kFrame;
    std::string frame(kFrame, '\0');
    frame[0] = char(0xFF), frame[1] = char(0xF3), frame[2] = char(0x14), frame[3] = char(0xC0);
    // A cut at 4 h begins 16 frames ahead of frame 600000; the frames from
    // 599000 on read "Xing" where an info frame's mark would be, so the cut
    // begins at the frame before them, well back across many frames.
    const int64_t startCs = 4 * 3600 * 100, partFrame = 600000, firstLookalike = 599000;
    std::string lookalike = frame;
    lookalike.replace(4 + 9, 4, "Xing");
    velmora::testing::TempDir dir("velmora-walk");
    const std::string path = (dir.path() / "tiny.mp3").string();
    {
        std::string song;
        song.reserve(size_t(kFrames) * kFrame);
        for (int64_t i = 0; i < kFrames; ++i) {
            song += i >= firstLookalike && i <= partFrame - kMp3CutLeadFrames ? lookalike : frame;
        }
        std::ofstream(path, std::ios::binary) << song;
    }

    const long before = g_held;
    g_peak = before;
    const Mp3CutStart p = FindMp3CutStartInFile(path, startCs);
    const long most = g_peak - before;
    // The walk reads the file a window of 1 MiB at a time; beyond that it
    // may keep a coarse seek table, not an entry for every frame (12 bytes
    // a frame would be 8 MiB here, twice that while a vector grows).
    EXPECT_LT(most, 2L << 20) << "held " << most << " bytes at most";

    ASSERT_TRUE(p.found);
    const int64_t start = startCs * kRate / 100;
    ASSERT_EQ(start / kSamples, partFrame);
    const int64_t n = firstLookalike - 1;
    EXPECT_EQ(p.offset, uint64_t(n) * kFrame);
    EXPECT_EQ(p.dropSamples, start - n * kSamples);
    EXPECT_EQ(p.endSample, -1);
    EXPECT_EQ(p.songCs, kFrames * kSamples * 100 / kRate);
    EXPECT_EQ(p.sampleRate, kRate);
}

}  // namespace
}  // namespace velmora
