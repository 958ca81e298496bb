// The main window and its jobs: closing it ends the recorded tools (and not
// mp3gain), and destroying it while jobs run leaves the workers writing into
// state that is still theirs.
#include "app/velmora_dlg.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_env.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Tools that print, then wait for their gate file, so the test decides when
// they end.
void WriteGatedTools(const TestProgramFolder& dir) {
    for (const char* tool : {"ffmpeg", "ondula", "mp3gain"}) {
        dir.WriteTool(tool, std::string("echo started >> '") + (dir.Work() / tool).string() +
                                "'\nwhile [ ! -e '" + (dir.Work() / "gate").string() +
                                "' ]; do echo waiting; sleep 0.01; done\n" +
                                (std::string(tool) == "ondula" ? "printf 2500\n" : ""));
    }
}

TEST(WindowJobs, CloseWindowEndsTheRecordedToolsButNotMp3gain) {
    TestProgramFolder dir;
    ScratchSettings settings;  // the window opens the settings store
    WriteGatedTools(dir);
    FakeHost host;
    CVelmoraDlg dlg(dir.Folder());
    dlg.SetHost(&host);
    JobState& j = *dlg.m_jobs;
    ASSERT_TRUE(dlg.TranscodeMedia("/x/a.mp3", "/x/a1.mp3", "/x/a.wav"));
    ASSERT_TRUE(dlg.BuildWaveforms("/x/a.wav"));
    WriteFile(dir.Work() / "r.mp3", "x");
    ASSERT_TRUE(dlg.NormalizeAudio((dir.Work() / "r.mp3").string()));
    ASSERT_TRUE(WaitFor([&] {
        return Load(j.m_transcodePid) && Load(j.m_waveformPid) && fs::exists(dir.Work() / "mp3gain");
    }));
    pid_t ffmpeg = static_cast<pid_t>(Load(j.m_transcodePid));
    pid_t ondula = static_cast<pid_t>(Load(j.m_waveformPid));

    dlg.CloseWindow();
    EXPECT_EQ(host.calls, std::vector<std::string>{"EndMain:0"});
    EXPECT_TRUE(WaitFor([&] { return Load(j.m_tsStatus) == 2 && Load(j.m_wfStatus) == 2; }));
    EXPECT_TRUE(WaitFor([&] { return ProcessState(ffmpeg) == 0 && ProcessState(ondula) == 0; }));
    EXPECT_EQ(Load(j.m_songLength), 0);

    // mp3gain was never recorded: it goes on, and the job with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Load(j.m_norStatus), 10);
    WriteFile(dir.Work() / "gate", "");
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(j.m_norStatus), 100);
}

// The page's cut launcher: a name that is taken is refused (the page then
// tries the next), but the status is set to 0 first; a name in the copy's
// own working folder, where nobody else can write, may be cut into again.
TEST(WindowJobs, MakeRingtoneClaimsNamesOutsideTheWorkingFolderOnly) {
    TestProgramFolder dir;
    ScratchSettings settings;
    dir.WriteTool("ffmpeg", "for a; do last=$a; done; printf 'not an mp3' > \"$last\"\n");
    CVelmoraDlg dlg(dir.Folder());
    JobState& j = *dlg.m_jobs;
    const fs::path taken = dir.Work() / "taken.mp3";
    WriteFile(taken, "the person's file");
    Store(j.m_rtStatus, 1);
    EXPECT_FALSE(dlg.MakeRingtone("/x/a.mp3", taken.string(), 0, 500, 0, 0));
    EXPECT_EQ(Load(j.m_rtStatus), 0) << "a refused name still resets the status";
    EXPECT_EQ(ReadFile(taken), "the person's file");

    const std::string own = (dir.Tmp() / "preview.mp3").string();
    WriteFile(own, "an earlier cut");
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(dlg.MakeRingtone("/x/a.mp3", own, 0, 500, 0, 0)) << round;
        ASSERT_TRUE(WaitForWorkers());
    }
}

TEST(WindowJobs, ShutdownWithJobsRunning) {
    TestProgramFolder dir;
    ScratchSettings settings;  // the window opens the settings store
    WriteGatedTools(dir);
    std::weak_ptr<JobState> jobs;
    {
        auto dlg = std::make_unique<CVelmoraDlg>(dir.Folder());
        jobs = dlg->m_jobs;
        ASSERT_TRUE(dlg->TranscodeMedia("/x/a.mp3", "/x/a1.mp3", "/x/a.wav"));
        ASSERT_TRUE(dlg->BuildWaveforms("/x/a.wav"));
        ASSERT_TRUE(dlg->MakeRingtone("/x/a1.mp3", (dir.Work() / "r.mp3").string(), 0, 500, 0, 0));
        WriteFile(dir.Work() / "n.mp3", "x");
        ASSERT_TRUE(dlg->NormalizeAudio((dir.Work() / "n.mp3").string()));
        ASSERT_TRUE(WaitFor([&] {
            return fs::exists(dir.Work() / "ondula") && fs::exists(dir.Work() / "mp3gain") &&
                   ReadFile(dir.Work() / "ffmpeg").size() == 2 * std::string("started\n").size();
        }));
    }  // the window is gone; its jobs are not
    EXPECT_FALSE(jobs.expired());
    WriteFile(dir.Work() / "gate", "");
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(jobs.expired()) << "the last worker let go of the job state";
}

}  // namespace
}  // namespace velmora
