// Tools that die under a running job: a renderer that crashes part-way
// through its output, a renderer and an ffmpeg killed from outside.  Each
// job must end failed, with nothing that was there before damaged, and the
// next run must work as if nothing had happened.
#include <signal.h>

#include "jobs/jobs.h"
#include "tests/faults/fault_files.h"
#include "tests/jobs/real_tools_support.h"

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
    // What ffmpeg wrote before it died stays where the page asked for it.
    EXPECT_TRUE(fs::exists(mp3));
    EXPECT_TRUE(fs::exists(out));
    EXPECT_LT(fs::file_size(out), 44 + 600u * 22050);
    EXPECT_EQ(ReadFile(dir.Tmp() / "notes.txt"), "kept");
}

}  // namespace
}  // namespace velmora
