// Tools that die under a running job: a renderer that crashes part-way
// through its output, a renderer and an ffmpeg killed from outside.  Each
// job must end failed, with nothing that was there before damaged, and the
// next run must work as if nothing had happened.
#include <signal.h>
#include <sys/mount.h>

#include "jobs/jobs.h"
#include "tests/faults/fault_files.h"
#include "tests/jobs/real_tools_support.h"
#include "tests/support/tmpfs.h"

namespace velmora {
namespace {

using namespace velmora::testing;

struct ToolFaults : ::testing::Test {
    TestProgramFolder dir;
    JobStatePtr state = std::make_shared<JobState>();
    // The song's folder, with an image of another song that must survive.
    fs::path songs = dir.Work() / "songs";
    fs::path wav = songs / "song.wav";
    fs::path otherImage = songs / "other-1.jpg";
    fs::path pidFile = dir.Work() / "tool.pid";

    void SetUp() override {
        fs::create_directories(songs);
        WriteToneWav(wav, 20, 11025);
        WriteFile(otherImage, "an image of another song");
    }
    void TearDown() override { EXPECT_TRUE(WaitForWorkers()); }

    // A stand-in renderer: notes its pid (the shell keeps it through exec),
    // then runs `body`.  No core files from the crashes.
    void FakeOndula(const std::string& body) {
        fs::remove(dir.Res() / "ondula");
        dir.WriteTool("ondula", "ulimit -c 0\necho $$ > '" + pidFile.string() + "'\n" + body);
    }
    pid_t ToolPid() { return pid_t(std::stol(ReadFile(pidFile))); }
};

TEST_F(ToolFaults, RendererCrashingPartWayFailsTheJobAndHarmsNothing) {
    const std::string wavBytes = ReadFile(wav);
    const std::string image = (songs / "song-1.jpg").string();
    struct {
        const char* what;
        std::string body;
        int32_t length;  // read from whatever it printed before it died
    } cases[] = {
        {"SIGSEGV in the middle of its number", "printf 12\nkill -SEGV $$\n", 12},
        {"SIGABRT after half an image", "printf '\\377\\330half' > '" + image + "'\nkill -ABRT $$\n", 0},
        {"SIGSEGV on the way out, after the whole answer", "printf 2000\nkill -SEGV $$\n", 2000},
        {"SIGBUS after an error line", "echo 'Error: something'\nkill -BUS $$\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOndula(c.body);
        ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), wav));
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Load(state->m_wfStatus), 2);
        EXPECT_EQ(Load(state->m_songLength), c.length);
        EXPECT_EQ(Load(state->m_waveformPid), 0u);
        EXPECT_EQ(ProcessState(ToolPid()), 0) << "the crashed renderer is reaped";
        EXPECT_EQ(ReadFile(wav), wavBytes);
        EXPECT_EQ(ReadFile(otherImage), "an image of another song");
    }

    // The real renderer then draws the same song as if nothing had happened,
    // over the half image the crash left.
    fs::remove(dir.Res() / "ondula");
    dir.LinkTool("ondula", BuiltProgramFolder() / "res" / "ondula");
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), wav));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_wfStatus), 1);
    EXPECT_EQ(Load(state->m_songLength), 2000);
    EXPECT_TRUE(IsJpeg(image));
    EXPECT_EQ(ReadFile(wav), wavBytes);
}

TEST_F(ToolFaults, RendererKilledFromOutsideFailsTheJob) {
    // It prints part of its answer, then hangs: only a kill ends it.
    FakeOndula("printf 7\nexec sleep 120\n");
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), wav));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_waveformPid) != 0 && fs::exists(pidFile); }));
    const pid_t ondula = pid_t(Load(state->m_waveformPid));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(pidFile) == std::to_string(ondula) + "\n"; }));
    ASSERT_EQ(kill(ondula, SIGKILL), 0);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_wfStatus), 2);
    EXPECT_EQ(Load(state->m_songLength), 7);
    EXPECT_EQ(Load(state->m_waveformPid), 0u);
    EXPECT_EQ(ProcessState(ondula), 0);
}

TEST_F(ToolFaults, FfmpegKilledFromOutsideMidTranscode) {
    dir.LinkTool("ffmpeg", BuiltProgramFolder() / "res" / "ffmpeg");
    // Ten minutes of song: seconds of work for ffmpeg, so the kill lands in
    // the middle of it.
    const fs::path src = songs / "long song.wav";
    WriteToneWav(src, 600, 8000);
    const std::string srcBytes = ReadFile(src);
    const fs::path mp3 = songs / "work.mp3", out = songs / "work 11k.wav";
    // An earlier job's MP3 in the temp folder is the transcode's to delete;
    // other files there are not.
    WriteFile(dir.Tmp() / "notes.txt", "kept");

    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, mp3, out));
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        return Load(state->m_transcodePid) != 0 && fs::file_size(mp3, ec) > 0 && !ec;
    }));
    const pid_t ffmpeg = pid_t(Load(state->m_transcodePid));
    ASSERT_EQ(kill(ffmpeg, SIGKILL), 0);
    ASSERT_TRUE(WaitForWorkers());

    EXPECT_EQ(Load(state->m_tsStatus), 2);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);
    EXPECT_EQ(ProcessState(ffmpeg), 0) << "killed ffmpeg is reaped, not left a zombie";
    EXPECT_EQ(ReadFile(src), srcBytes) << "the song itself is untouched";
    // What ffmpeg wrote before it died is no output: it is removed.
    EXPECT_FALSE(fs::exists(mp3));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(ReadFile(dir.Tmp() / "notes.txt"), "kept");
}

}  // namespace
}  // namespace velmora

// ---- Outputs that a full disk cuts short, and links planted by others ----

namespace velmora {
namespace {

using namespace velmora::testing;

using SmallFileSystem = velmora::testing::Tmpfs;

#define NEEDS_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root"

struct WrittenWhole : ::testing::Test {
    TestProgramFolder dir;
    JobStatePtr state = std::make_shared<JobState>();
    fs::path songs = dir.Work() / "songs";
    fs::path song = songs / "Song.mp3";

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "mp3gain", "ondula"}) {
            dir.LinkTool(tool, BuiltProgramFolder() / "res" / tool);
        }
        fs::create_directories(songs);
        GenerateSong(song, 60);
    }
    void TearDown() override { EXPECT_TRUE(WaitForWorkers(120)); }

    int Finish(const std::atomic<int32_t>& status) {
        EXPECT_TRUE(WaitForWorkers(120));
        return Load(status);
    }
    static std::string CauseOf(const std::string& failure) { return failure.substr(0, failure.find(":::")); }
};

// The working folder fills while the song is read: the transcode fails,
// leaves no half WAV and names the full folder.
TEST_F(WrittenWhole, FullWorkingFolderFailsTheTranscode) {
    NEEDS_ROOT();
    SmallFileSystem small(dir.Work() / "small", 200);
    ASSERT_TRUE(small.Mounted());
    const fs::path wav = small.Path() / "song-1.rmx";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), song, "", wav));
    EXPECT_EQ(Finish(state->m_tsStatus), 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(wav)) << "the partial WAV is removed";
    EXPECT_EQ(state->Failure(JobKind::Transcode), "no-room:::" + small.Path().string());
    EXPECT_NE(err.find("velmora: the song was not read: there is no room left in \"" + small.Path().string() + "\"\n"), std::string::npos)
        << err;
}

// ffmpeg exits 0 when only its MP3 output cannot be written: the
// transcode fails all the same.
TEST_F(WrittenWhole, TranscodeIntoDevFullFails) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const fs::path wav = songs / "work.rmx";
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), song, "/dev/full", wav));
    EXPECT_EQ(Finish(state->m_tsStatus), 2);
    EXPECT_EQ(CauseOf(state->Failure(JobKind::Transcode)), "no-room");
    EXPECT_FALSE(fs::exists(wav));
}

// A Ringtones folder with room for part of the ringtone: the cut fails and
// leaves nothing at the name, where ffmpeg used to leave a short file that
// the page called ready.  The same cut then succeeds where there is room,
// lasting what was asked.
TEST_F(WrittenWhole, FullDestinationFailsTheCut) {
    NEEDS_ROOT();
    for (int kib : {128, 224}) {
        SCOPED_TRACE(kib);
        SmallFileSystem small(dir.Work() / ("ringtones" + std::to_string(kib)), kib);
        ASSERT_TRUE(small.Mounted());
        const fs::path ring = small.Path() / "Song - ringtone.mp3";
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 500, 3500));
        EXPECT_EQ(Finish(state->m_rtStatus), 2);
        EXPECT_FALSE(fs::exists(ring));
        EXPECT_EQ(state->Failure(JobKind::Ringtone), "no-room:::" + small.Path().string());
        EXPECT_TRUE(fs::is_empty(dir.Tmp())) << "the working copy is gone";
    }
    const fs::path ring = songs / "Song - ringtone.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 500, 3500));
    EXPECT_EQ(Finish(state->m_rtStatus), 1);
    EXPECT_NEAR(ProbeAudio(ring).duration, 30.0, 0.06);
    EXPECT_EQ(state->Failure(JobKind::Ringtone), "");
}

// The working folder itself is full: the cut fails, names the working
// folder, and leaves no claimed name in the song's folder.
TEST_F(WrittenWhole, FullWorkingFolderFailsTheCut) {
    NEEDS_ROOT();
    SmallFileSystem small(dir.Work() / "work", 96);
    ASSERT_TRUE(small.Mounted());
    SetTempFolder(small.Path().string() + "/");
    const fs::path ring = songs / "Song - ringtone.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 0, 3000));
    EXPECT_EQ(Finish(state->m_rtStatus), 2);
    EXPECT_FALSE(fs::exists(ring));
    EXPECT_EQ(state->Failure(JobKind::Ringtone), "no-room:::" + small.Path().string());
}

// mp3gain without room for its rewrite: the job fails with the run's
// value and the cause, and the ringtone stays as it was cut.
TEST_F(WrittenWhole, FullWorkingFolderFailsTheNormalize) {
    NEEDS_ROOT();
    const fs::path ring = songs / "Song - ringtone.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 0, 3000));
    ASSERT_EQ(Finish(state->m_rtStatus), 1);
    const std::string cut = ReadFile(ring);
    for (int kib : {16, 400}) {
        SCOPED_TRACE(kib);  // no room for the copy; room for the copy alone
        SmallFileSystem small(dir.Work() / ("work" + std::to_string(kib)), kib);
        ASSERT_TRUE(small.Mounted());
        SetTempFolder(small.Path().string() + "/");
        if (kib > 16) {
            // Fill it up to a little more than one ringtone.
            const std::string filler(400 * 1024 - cut.size() - 48 * 1024, 'x');
            WriteFile(small.Path() / "filler", filler);
        }
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
        const int32_t status = Finish(state->m_norStatus);
        EXPECT_TRUE(status == 201 || status == 202) << status;
        EXPECT_EQ(state->Failure(JobKind::Normalize), "no-room:::" + small.Path().string());
        EXPECT_EQ(ReadFile(ring), cut);
    }
}

// What a person would do in a shared music folder: the ringtone's name is
// already there (taken), or the folder is the program's own working folder,
// where a fixed name may be cut into again and again.
TEST_F(WrittenWhole, TheWorkingFolderMayBeCutIntoAgain) {
    const fs::path ring = dir.Tmp() / "preview.mp3";
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, round * 1000, round * 1000 + 800));
        EXPECT_EQ(Finish(state->m_rtStatus), 1) << round;
        EXPECT_NEAR(ProbeAudio(ring).duration, 8.0, 0.06);
    }
}

// The song deleted after the part screen: the cut fails for that reason,
// not for the folder it was to be written to.
TEST_F(WrittenWhole, ASongGoneBeforeTheCutIsNamed) {
    const fs::path gone = songs / "Gone.mp3";
    fs::copy_file(song, gone);
    fs::remove(gone);
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), gone, songs / "Gone - ringtone.mp3", 0, 3000));
    EXPECT_EQ(Finish(state->m_rtStatus), 2);
    EXPECT_EQ(state->Failure(JobKind::Ringtone), "song-missing:::" + gone.string());
    EXPECT_FALSE(fs::exists(songs / "Gone - ringtone.mp3"));
}

// A music folder that another user may write to (group-writable, no
// sticky bit, owned by someone else).  That user plants links where the
// tools used to write by name; none of them is followed, and the person's
// own file elsewhere stays as it was.
struct PlantedLinks : WrittenWhole {
    fs::path shared = dir.Work() / "shared";
    fs::path precious = dir.Work() / "private" / "precious.txt";
    void SetUp() override {
        WrittenWhole::SetUp();
        fs::create_directories(shared);
        fs::create_directories(precious.parent_path());
        WriteFile(precious, "the person's own file");
        chmod(precious.c_str(), 0600);
        chmod(shared.c_str(), 0775);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
        }
        fs::copy_file(song, shared / "Song.mp3");
    }
};

TEST_F(PlantedLinks, ALinkAtTheNormalizeTempNameIsNotFollowed) {
    const fs::path ring = shared / "Song - ringtone.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), shared / "Song.mp3", ring, 1000, 3000));
    ASSERT_EQ(Finish(state->m_rtStatus), 1);
    // mp3gain rewrites "<name>.mp3" through "<name>.TMP" beside it.
    fs::create_symlink(precious, shared / "Song - ringtone.TMP");
    const double before = MeanVolume(ring);
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
    EXPECT_EQ(Finish(state->m_norStatus), 100);
    EXPECT_TRUE(ReadFile(precious) == "the person's own file") << "the person's file was overwritten";
    EXPECT_TRUE(fs::is_symlink(shared / "Song - ringtone.TMP"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ring)));
    EXPECT_GT(std::abs(MeanVolume(ring) - before), 0.5) << "the ringtone itself was evened out";
    EXPECT_NEAR(ProbeAudio(ring).duration, 20.0, 0.06);
}

TEST_F(PlantedLinks, ALinkSwappedInAfterTheClaimIsNotFollowed) {
    // ffmpeg waits for the test's word, so the link lands between the
    // launch's claim of the name and the placing of the cut.
    const fs::path gate = dir.Work() / "gate";
    fs::remove(dir.Res() / "ffmpeg");
    dir.WriteTool("ffmpeg", "while [ ! -e '" + gate.string() + "' ]; do sleep 0.01; done\nexec '" +
                                (BuiltProgramFolder() / "res" / "ffmpeg").string() + "' \"$@\"\n");
    const fs::path ring = shared / "Song - ringtone.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), shared / "Song.mp3", ring, 1000, 3000));
    ASSERT_FALSE(fs::exists(fs::symlink_status(ring))) << "nothing is written at the name before the cut is whole";
    fs::create_symlink(precious, ring);
    WriteFile(gate, "");
    EXPECT_EQ(Finish(state->m_rtStatus), 2);
    EXPECT_EQ(ReadFile(precious), "the person's own file");
    EXPECT_TRUE(fs::is_symlink(ring)) << "what the other user put there stays";
    EXPECT_EQ(state->Failure(JobKind::Ringtone), "name-taken:::" + ring.string());
    EXPECT_TRUE(fs::is_empty(dir.Tmp()));
}

}  // namespace
}  // namespace velmora
