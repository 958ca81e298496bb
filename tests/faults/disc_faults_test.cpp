// A disc with unreadable sectors in the middle of a track, as a scratched
// disc is to a drive: every read that touches a bad frame fails, the frames
// before and after read fine.  Image files cannot fail a read in the
// middle, so the bad frames are a layer in front of the real disc-image
// reader, failing the requests a drive would fail.
#include <gtest/gtest.h>

#include "cd/rip_job.h"
#include "tests/support/disc_image.h"
#include "tests/support/library_spy.h"
#include "tests/support/rip_wait.h"

namespace velmora {
namespace {

using namespace velmora::testing;

TEST(DiscFaults, UnreadableSectorsInTheMiddleOfATrack) {
    TempDir dir;
    // Track 2 (index 1) is frames 150 to 449; frames 240 to 259 are bad.
    const DiscImage disc = WriteDiscImage(dir.path(), "scratched", {{150}, {300}, {100}});
    const auto cue = ReadFile(disc.cue);
    const auto bin = ReadFile(disc.bin);
    constexpr uint32_t kBadFirst = 240, kBadEnd = 260;

    auto drive = std::make_shared<LibrarySpy>(MakeCdLibrary({disc.cue}));
    std::atomic<int> failedReads{0};
    drive->beforeRead = [&](const TRACKBUF& b) {
        const bool touchesBad = b.startFrame < kBadEnd && b.startFrame + b.numFrames > kBadFirst;
        if (touchesBad) ++failedReads;
        return !touchesBad;
    };
    auto state = std::make_shared<JobState>();
    RipEnvironment env;
    env.library = drive;
    std::FILE* trace = std::tmpfile();
    env.trace = trace;

    // An earlier copy of the first track, in the folder the next one goes to.
    const std::string earlier = dir / "track 1.wav";
    ASSERT_TRUE(LaunchRip(state, "0", "0", earlier, env));
    ASSERT_EQ(WaitForRipEnd(state), 100);
    const auto earlierBytes = ReadFile(earlier);
    ASSERT_EQ(earlierBytes, RippedWav(150 * kFrame, ExpectedAudio(0, 150)));

    // The scratched track: chunks of 26 frames from 150; the chunk from 228
    // touches frame 240, so three chunks are copied and the fourth fails in
    // all three attempts.
    const std::string wav = dir / "track 2.wav";
    ASSERT_TRUE(LaunchRip(state, "0", "1", wav, env));
    EXPECT_EQ(WaitForRipEnd(state), 209);
    EXPECT_EQ(failedReads.load(), 3);
    EXPECT_EQ(ReadFile(wav), RippedWav(0, ExpectedAudio(150, 78)))
        << "the part before the bad frames, under the placeholder header";

    // Nothing else changed: the image, the earlier copy.  The last track,
    // beyond the scratch, still copies whole.
    EXPECT_EQ(ReadFile(disc.cue), cue);
    EXPECT_EQ(ReadFile(disc.bin), bin);
    EXPECT_EQ(ReadFile(earlier), earlierBytes);
    const std::string last = dir / "track 3.wav";
    ASSERT_TRUE(LaunchRip(state, "0", "2", last, env));
    EXPECT_EQ(WaitForRipEnd(state), 100);
    EXPECT_EQ(ReadFile(last), RippedWav(100 * kFrame, ExpectedAudio(450, 100)));

    // Every handle the rips took was given back.
    EXPECT_TRUE(drive->AllClosed());
    std::fclose(trace);
}

}  // namespace
}  // namespace velmora
