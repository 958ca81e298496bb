// The rip job on disc images written here: its codes, its files, its
// progress and trace lines, and its output against cd-paranoia's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "cd/cd_lists.h"
#include "cd/rip_job.h"
#include "common/worker.h"
#include "tests/support/disc_suite.h"
#include "tests/support/library_spy.h"
#include "tests/support/rip_wait.h"
#include "tests/support/scoped_env.h"

namespace velmora {
namespace {

using namespace velmora::testing;
namespace fs = std::filesystem;

// The disc images are written once for the suite and shared by its tests, while gtest builds a new
// fixture object, and so a new job state and trace file, for each test. Rips within one test share
// both, which lets a test check what a second launch makes of the state left by the first.
class CdRip : public DiscSuite {
protected:
    static void SetUpTestSuite() {
        DiscSuite::SetUpTestSuite();
        // The .bin ends 50 frames (and a bit) into track 2.
        s_cut = WriteDiscImage(s_dir->path(), "cut", {{150}, {150}, {100}});
        fs::resize_file(s_cut.bin, 200 * kFrame + 1000);
        s_dataOnly = WriteDiscImage(s_dir->path(), "data-only", {{300, true}});
    }

    void SetUp() override {
        m_trace = std::tmpfile();
        ASSERT_NE(m_trace, nullptr);
    }
    void TearDown() override { std::fclose(m_trace); }

    // Rips through the public launch, as the page handler does, and answers
    // the final status once the worker has closed the file.
    int Rip(const std::shared_ptr<CdAudioLibrary>& library, const std::string& drive,
            const std::string& track, const std::string& wav, RipEnvironment env = {}) {
        // Library and trace are overwritten whatever the caller passed; other fields of env, such
        // as allocate, reach the job as given.
        env.library = library;
        env.trace = m_trace;
        EXPECT_TRUE(LaunchRip(m_state, drive, track, wav, env));
        // Waiting here keeps the worker from outliving the trace file, which TearDown closes, and
        // lets the caller read the WAV at once.
        return WaitForRipEnd(m_state);
    }

    // Reads from the start to the end of the file, which leaves the position at the end. Lines of
    // a later rip are therefore appended, and the next call returns the old and the new lines
    // together.
    std::string TraceText() {
        std::string text;
        std::rewind(m_trace);
        for (int c; (c = std::fgetc(m_trace)) != EOF;) text += char(c);
        return text;
    }

    static inline DiscImage s_cut;
    static inline DiscImage s_dataOnly;  // one data track and nothing else
    JobStatePtr m_state = std::make_shared<JobState>();
    std::FILE* m_trace = nullptr;
};

// Each failure also says why, in the one line every job's failure takes on
// standard error.
TEST_F(CdRip, EachWayToFailHasItsCodeAndReasonAndLeavesNoFile) {
    // Drive and track are the page's texts and count from 0, while the reasons name tracks from 1:
    // track "3" is reported as track 4, and "-1" as track 0.
    struct {
        std::vector<std::string> drives;
        const char* drive;
        const char* track;
        int status;
        const char* why;
        bool noBuffer = false;
    } cases[] = {
        {{}, "0", "0", 201, "there is no drive 0"},
        {{s_discs.three.cue}, "-1", "0", 201, "there is no drive -1"},
        {{s_discs.three.cue}, "1", "0", 201, "there is no drive 1"},
        {{s_missing}, "0", "0", 202, "drive 0 could not be opened"},
        {{"/dev/null"}, "0", "0", 203, "drive 0 holds no disc it can read"},
        {{s_discs.three.cue}, "0", "3", 204, "the disc has no track 4"},
        {{s_discs.three.cue}, "0", "-1", 204, "the disc has no track 0"},
        {{s_discs.single.cue}, "0", "1", 204, "the disc has no track 2"},
        {{s_discs.mixed.cue}, "0", "2", 206, "track 3 holds data, not sound"},
        {{s_dataOnly.cue}, "0", "0", 206, "track 1 holds data, not sound"},
        {{s_dataOnly.cue}, "0", "1", 204, "the disc has no track 2"},
        {{s_discs.three.cue}, "0", "0", 207, "there was no memory to copy track 1 with", true},
        // "1.7" is drive 1; a text without digits is drive 0.
        {{s_discs.three.cue, s_dataOnly.cue}, "1.7", "0", 206, "track 1 holds data, not sound"},
        {{s_dataOnly.cue, s_discs.three.cue}, "abc", "0", 206, "track 1 holds data, not sound"},
    };
    // The cases share one output name, so a file left behind by one would also show up in those
    // after it.
    const std::string wav = *s_dir / "fail.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " " + c.track + " -> " + std::to_string(c.status));
        auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary(c.drives));
        RipEnvironment env;
        // An allocator that yields null stands for exhausted memory and leads to 207; the other
        // cases keep the default one.
        if (c.noBuffer) env.allocate = [](std::size_t) -> void* { return nullptr; };
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Rip(spy, c.drive, c.track, wav, env), c.status);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The line is searched for within the captured text, so other output on standard error
        // does not fail the case.
        EXPECT_NE(err.find(JobFailureLine(JobName::Rip, c.why)), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(wav));
        EXPECT_TRUE(spy->AllClosed());
    }
    // An output folder that does not exist.
    const std::string nowhere = *s_dir / "no/such/folder.wav";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Rip(MakeCdLibrary({s_discs.three.cue}), "0", "0", nowhere), 208);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(JobFailureLine(JobName::Rip, "\"" + nowhere + "\" could not be written: No such file or directory")),
              std::string::npos)
        << err;
    // Looks for the topmost missing folder, to show that the job does not create parents on the
    // way to its failure.
    EXPECT_FALSE(fs::exists(*s_dir / "no"));
}

TEST_F(CdRip, CopiesEachTrackUnchangedUnderAFinalHeader) {
    // start and frames are counted in CD frames from the beginning of the disc's audio. In the gap
    // disc, track "1" starts at 10 and has 0 frames, so its copy is a header alone.
    struct {
        const DiscImage* disc;
        const char* drive;  // of the drives: the single-track disc, then `disc`
        const char* track;
        uint32_t start, frames;
    } cases[] = {
        {&s_discs.three, "1", "0", 0, 150},   {&s_discs.three, "1", "1", 150, 150}, {&s_discs.three, "1", "2", 300, 100},
        {&s_discs.chunks, "1", "0", 0, 27},   {&s_discs.chunks, "1", "1", 27, 52},  {&s_discs.chunks, "1", "2", 79, 263},
        {&s_discs.gap, "1", "1", 10, 0},      {&s_discs.gap, "1", "2", 10, 20},     {&s_discs.mixed, "1", "1", 150, 100},
        // A disc of a single song.
        {&s_discs.single, "1", "0", 0, 100},  {&s_discs.single, "0", "0", 0, 100},
        // Drive and track texts are numbers as the page gives them.
        {&s_discs.three, " 1.7", "1e0", 150, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc->cue + " track " + c.track);
        const std::string wav = *s_dir / "copy.wav";
        // An existing file is replaced, not overwritten in place.
        std::ofstream(wav) << std::string(500000, 'x');
        // The single-song disc is drive 0 and the case's disc is drive 1, so a mix-up of drives
        // would give different audio or a failure. " 1.7" reads as drive 1 and "1e0" as track 1,
        // which is the second track, at frame 150.
        auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary({s_discs.single.cue, c.disc->cue}));
        ASSERT_EQ(Rip(spy, c.drive, c.track, wav), 100);
        // The first argument is the data length the header must state, the second the audio that
        // must follow it. A finished copy has both in agreement; the tests of broken-off copies
        // pass 0 for the length.
        EXPECT_EQ(ReadFile(wav), RippedWav(c.frames * kFrame, ExpectedAudio(c.start, c.frames)));
        EXPECT_TRUE(spy->AllClosed());
    }
}

TEST_F(CdRip, MatchesCdParanoiaByteForByte) {
    if (std::system("command -v cd-paranoia >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cd-paranoia";
    struct {
        const DiscImage* disc;
        int track;
    } cases[] = {{&s_discs.three, 1}, {&s_discs.three, 2}, {&s_discs.three, 3}, {&s_discs.chunks, 1}, {&s_discs.chunks, 2}, {&s_discs.chunks, 3}, {&s_discs.single, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc->cue + " track " + std::to_string(c.track));
        const std::string ours = *s_dir / "ours.wav", peer = *s_dir / "peer.wav";
        // cd-paranoia counts tracks from 1 and the job from 0, hence the subtraction.
        ASSERT_EQ(Rip(MakeCdLibrary({c.disc->cue}), "0", std::to_string(c.track - 1), ours), 100);
        // Without this, the file of the previous case could stand in for output that was not
        // written this time.
        fs::remove(peer);
        const std::string command = "cd-paranoia -d '" + c.disc->cue + "' -Z " +
                                    std::to_string(c.track) + " '" + peer + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto peerBytes = ReadFile(peer);
        // More than the 44 header bytes shows that the peer copied some audio, so two bare headers
        // cannot count as a match.
        EXPECT_GT(peerBytes.size(), 44u);
        // Compared inside EXPECT_TRUE, so that a mismatch does not print the contents of both
        // files.
        EXPECT_TRUE(ReadFile(ours) == peerBytes);
    }
}

TEST_F(CdRip, ReadsInChunksOf26FramesAndReportsProgress) {
    struct Read {
        uint32_t first, frames;
        int statusBefore;
    };
    auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary({s_discs.chunks.cue}));
    std::vector<Read> reads;
    // Runs ahead of each read and notes the request together with the status the page would see at
    // that moment. Returning true lets the read go ahead.
    spy->beforeRead = [&](const TRACKBUF& b) {
        reads.push_back({b.startFrame, b.numFrames, m_state->m_ripStatus.load()});
        return true;
    };
    const std::string wav = *s_dir / "chunks.wav";

    ASSERT_EQ(Rip(spy, "0", "1", wav), 100);  // 52 frames
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].first, 27u);
    EXPECT_EQ(reads[1].first, 53u);
    EXPECT_EQ(reads[1].frames, 26u);
    EXPECT_EQ(reads[0].statusBefore, 0);
    // One of two equal chunks is done: 26 of 52 frames is 50 percent.
    EXPECT_EQ(reads[1].statusBefore, 50);
    const auto file = ReadFile(wav);
    ASSERT_EQ(file.size(), 44 + 52 * kFrame);
    EXPECT_EQ(LE32(file, 40), 52 * kFrame);
    // The RIFF size leaves out its own first 8 bytes: 44 + data - 8 is data + 36.
    EXPECT_EQ(LE32(file, 4), 52 * kFrame + 36);
    EXPECT_TRUE(spy->AllClosed());

    reads.clear();
    ASSERT_EQ(Rip(spy, "0", "0", wav), 100);  // 27 frames: 26, then 1
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].frames, 26u);
    EXPECT_EQ(reads[1].first, 26u);
    EXPECT_EQ(reads[1].frames, 1u);
    // 26 of 27 frames is 96.3 percent, and the fraction is dropped.
    EXPECT_EQ(reads[1].statusBefore, 96);
    EXPECT_TRUE(spy->AllClosed());

    reads.clear();
    auto gap = std::make_shared<LibrarySpy>(MakeCdLibrary({s_discs.gap.cue}));
    // The copied hook still refers to the same reads vector, so reads of the gap disc would be
    // recorded there too.
    gap->beforeRead = spy->beforeRead;
    ASSERT_EQ(Rip(gap, "0", "1", wav), 100);  // 0 frames: the header alone
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(ReadFile(wav), RippedWav(0, {}));
    EXPECT_TRUE(spy->AllClosed());
}

TEST_F(CdRip, TracesEveryFifthChunk) {
    // 263 frames from address 79: eleven chunks, the last of 3 frames.
    ASSERT_EQ(Rip(MakeCdLibrary({s_discs.chunks.cue}), "0", "2", *s_dir / "trace.wav"), 100);
    // Each line holds a chunk's address and the frames left before it is copied. Five chunks are
    // 130 frames, so 79 is followed by 209 with 263 - 130 = 133 left, then by 339 with 3 left.
    EXPECT_EQ(TraceText(), "79: 263\n209: 133\n339: 3\n");
    ASSERT_EQ(Rip(MakeCdLibrary({s_discs.gap.cue}), "0", "1", *s_dir / "trace.wav"), 100);
    EXPECT_EQ(TraceText(), "79: 263\n209: 133\n339: 3\n") << "a track of 0 frames adds no line";

    // By default the lines go to standard output.
    ::testing::internal::CaptureStdout();
    // Launched directly, since Rip() would set the trace file and hide the default. The 52 frames
    // make two chunks, of which only the first is traced.
    RipEnvironment env;
    env.library = MakeCdLibrary({s_discs.chunks.cue});
    ASSERT_TRUE(LaunchRip(m_state, "0", "1", *s_dir / "trace.wav", env));
    EXPECT_EQ(WaitForRipEnd(m_state), 100);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "27: 52\n");
}

TEST_F(CdRip, MakesThreeAttemptsPerChunk) {
    auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary({s_discs.three.cue}));
    int attempts = 0;
    int failures = 2;
    spy->beforeRead = [&](const TRACKBUF& b) {
        // Track 2 starts at 150 and the first chunk takes 26 frames, so 176 is its second chunk.
        // Other chunks pass untouched and are not counted.
        if (b.startFrame != 176) return true;
        ++attempts;
        // With failures at 2, attempts 1 and 2 fail and the third succeeds; with 3, the last
        // permitted attempt fails too.
        return attempts > failures;
    };
    const std::string wav = *s_dir / "retry.wav";
    ASSERT_EQ(Rip(spy, "0", "1", wav), 100);  // two failures, then the chunk reads
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(ReadFile(wav), RippedWav(150 * kFrame, ExpectedAudio(150, 150)));
    EXPECT_TRUE(spy->AllClosed());

    attempts = 0;
    failures = 3;
    ASSERT_EQ(Rip(spy, "0", "1", wav), 209);
    EXPECT_EQ(attempts, 3);
    // The chunk before stays in the file, under the placeholder header.
    EXPECT_EQ(ReadFile(wav), RippedWav(0, ExpectedAudio(150, 26)));
    EXPECT_TRUE(spy->AllClosed());
}

TEST_F(CdRip, ImageCutShortFailsWithThePartCopied) {
    const std::string wav = *s_dir / "cut.wav";
    // Track 2 should run from 150 to 299, but the image's last whole frame is 199. The chunk 150
    // to 175 is read; the next, 176 to 201, crosses the end and fails as a whole, so not even its
    // frames up to 199 reach the file.
    ASSERT_EQ(Rip(MakeCdLibrary({s_cut.cue}), "0", "1", wav), 209);
    EXPECT_EQ(ReadFile(wav), RippedWav(0, ExpectedAudio(150, 26)));
}

TEST_F(CdRip, BreakStopsAfterTheChunkInFlight) {
    auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary({s_discs.three.cue}));
    uint32_t breakAt = 176;
    // Called once the read is done but before the chunk is written. The hook holds breakAt by
    // reference, so the later steps only change the number.
    spy->afterRead = [&](const TRACKBUF& b, uint32_t) {
        if (b.startFrame == breakAt) m_state->BreakRunning();
    };
    const std::string wav = *s_dir / "break.wav";
    ASSERT_EQ(Rip(spy, "0", "1", wav), 210);
    // The break comes during the second chunk, which is still written: 2 x 26 = 52 frames, under a
    // header that states no data.
    EXPECT_EQ(ReadFile(wav), RippedWav(0, ExpectedAudio(150, 52)));
    EXPECT_TRUE(spy->AllClosed());

    // A break that arrives with the last chunk finds the copy complete.
    breakAt = 280;
    // 150 + 5 x 26 = 280 is where the sixth and last chunk starts, with the 20 frames that remain.
    ASSERT_EQ(Rip(spy, "0", "1", wav), 100);
    EXPECT_EQ(ReadFile(wav), RippedWav(150 * kFrame, ExpectedAudio(150, 150)));
    EXPECT_TRUE(spy->AllClosed());

    // A break requested before the launch is cleared by it.
    breakAt = 0;
    // breakAt is 0 here, an address this track never reads, so this early request is the only
    // break in play.
    m_state->BreakRunning();
    ASSERT_EQ(Rip(spy, "0", "1", wav), 100);
    EXPECT_TRUE(spy->AllClosed());

    // A window that has gone stops the copy as a break does.
    spy->afterRead = [&](const TRACKBUF&, uint32_t) { m_state->m_windowGone.store(true); };
    // The flag is set after the first read, hence one chunk of 26 frames in the file. It stays set
    // in m_state, so a rip added after this one would have to reckon with it.
    ASSERT_EQ(Rip(spy, "0", "1", wav), 210);
    EXPECT_EQ(ReadFile(wav), RippedWav(0, ExpectedAudio(150, 26)));
    EXPECT_TRUE(spy->AllClosed());
}

TEST_F(CdRip, FailedWritesAreNotASuccess) {
    // A full disk: the copy is not whole, so the job must not end with 100.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The device can be opened, but writes to it fail for lack of space. The status is the same
    // 208 as for a file that cannot be created.
    EXPECT_EQ(Rip(MakeCdLibrary({s_discs.three.cue}), "0", "0", "/dev/full"), 208);
}

TEST_F(CdRip, ListingsWhileARipRuns) {
    auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary({s_discs.chunks.cue, s_discs.three.cue}));
    const std::string wav = *s_dir / "busy.wav";
    RipEnvironment env;
    env.library = spy;
    env.trace = m_trace;
    // Launched directly because Rip() would return only after the copy has ended, leaving nothing
    // to list alongside.
    ASSERT_TRUE(LaunchRip(m_state, "0", "2", wav, env));
    int listings = 0;
    // Repeats while the status is below 100, the first of the final codes, and at least three
    // times, so that a copy that ends quickly still leaves some listings checked. Drive 0 is the
    // one being copied from.
    do {
        EXPECT_EQ(GetTracksInfoText(*spy, 0), "27:::52:::263");
        EXPECT_EQ(GetDrivesInfoText(*spy), "CDRWIN:::CDRWIN");
        ++listings;
    } while (m_state->m_ripStatus.load(std::memory_order_acquire) < 100 || listings < 3);
    EXPECT_EQ(WaitForRipEnd(m_state), 100);
    EXPECT_EQ(ReadFile(wav), RippedWav(263 * kFrame, ExpectedAudio(79, 263)));
    EXPECT_TRUE(spy->AllClosed());
}

TEST_F(CdRip, DrivesFromTheEnvironment) {
    ScopedEnv devices("VELMORA_CD_DEVICES", s_discs.three.cue);
    const std::string wav = *s_dir / "env.wav";
    ::testing::internal::CaptureStdout();
    // With no environment given, the library comes from the variable and the trace goes to
    // standard output. The third track's 100 frames make four chunks, so one line is expected.
    ASSERT_TRUE(LaunchRip(m_state, "0", "2", wav));
    EXPECT_EQ(WaitForRipEnd(m_state), 100);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "300: 100\n");
    EXPECT_EQ(ReadFile(wav), RippedWav(100 * kFrame, ExpectedAudio(300, 100)));
    devices.Set("");
    // The variable is read anew for this launch: now empty, it gives no drives and the job ends
    // with 201.
    ASSERT_TRUE(LaunchRip(m_state, "0", "0", wav));
    EXPECT_EQ(WaitForRipEnd(m_state), 201);
}

TEST_F(CdRip, OutputNeverFollowsALinkNorReplacesAnotherFile) {
    // What someone else may have put where the page asks for the copy: a link
    // to a file of the victim's, a dangling link, a second name of the
    // victim's file, and (when the test may give files away) another user's file.
    const fs::path victim = *s_dir / "victim.txt";
    // Target of the dangling link. It must still be absent after each case, since a job that
    // followed the link would create it.
    const fs::path elsewhere = *s_dir / "never-made.wav";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    std::vector<Case> cases = {
        {"link to a file", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }},
        {"second name", [&](const fs::path& p) { fs::create_hard_link(victim, p); }},
    };
    // Giving a file to another user takes root's rights, so the fourth case is added only then.
    if (geteuid() == 0) {
        cases.push_back({"another user's file", [](const fs::path& p) {
                             std::ofstream(p) << "theirs";
                             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the entry is planted, because a hard link needs an existing file, and
        // anew for each case, so that damage from one does not carry over.
        std::ofstream(victim, std::ios::trunc) << "precious";
        const fs::path wav = *s_dir / "planted.wav";
        c.plant(wav);
        // symlink_status looks at the entry itself. A call that follows links would report the
        // dangling one as not found.
        const auto before = fs::symlink_status(wav).type();
        EXPECT_EQ(Rip(MakeCdLibrary({s_discs.three.cue}), "0", "0", wav), 208);
        EXPECT_EQ(ReadFile(victim), std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
        EXPECT_FALSE(fs::exists(elsewhere));
        EXPECT_EQ(fs::symlink_status(wav).type(), before) << "the planted entry stays as it was";
        // Removes the link or the extra name and not the victim, and clears the place for the next
        // case, whose planting would fail on an existing entry.
        fs::remove(wav);
    }
}

}  // namespace
}  // namespace velmora
