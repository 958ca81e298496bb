// Page dialogs and the jobs under them: a dialog closed from its own page
// (the tip of the day, a help page, a page's own dialog) leaves the running
// tools alone; only the main window's end takes them.
#include <gtest/gtest.h>

#include "app/velmora_app.h"
#include "app/velmora_dlg.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/fake_host.h"
#include "tests/support/scoped_env.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// ffmpeg and ondula that print, then wait for the gate file.
void WriteGatedTools(const TestProgramFolder& dir) {
    for (const char* tool : {"ffmpeg", "ondula"}) {
        dir.WriteTool(tool, "while [ ! -e '" + (dir.Work() / "gate").string() + "' ]; do echo waiting; sleep 0.01; done\n" +
                                (std::string(tool) == "ondula" ? "printf 2500\n" : ""));
    }
}

TEST(DialogJobs, ClosingAPageDialogLeavesTheToolsRunning) {
    TestProgramFolder dir;
    ScratchSettings settings;
    WriteGatedTools(dir);
    FakeHost host;
    CVelmoraApp app;
    CVelmoraDlg dlg(dir.Folder());
    dlg.SetHost(&host);
    dlg.SetApp(&app);
    JobState& j = *dlg.m_jobs;
    ASSERT_TRUE(dlg.TranscodeMedia("/x/a.mp3", "/x/a1.mp3", "/x/a.wav"));
    ASSERT_TRUE(dlg.BuildWaveforms("/x/a.wav"));
    ASSERT_TRUE(WaitFor([&] { return Load(j.m_transcodePid) && Load(j.m_waveformPid); }));
    const pid_t ffmpeg = static_cast<pid_t>(Load(j.m_transcodePid));
    const pid_t ondula = static_cast<pid_t>(Load(j.m_waveformPid));

    // The tip of the day opens over the busy screen; its page closes it
    // (Close, Esc), then the person closes a second one by its close box.
    host.whilePageDialogOpen = [&](PageDialogInfo&) {
        host.active = ActiveWindow::PageDialog;
        dlg.CloseWindow();
        host.active = ActiveWindow::Main;
    };
    dlg.ShowTipOfTheDay();
    host.whilePageDialogOpen = [&](PageDialogInfo&) { dlg.SetPageDialog(PageDialogPhase::Closed); };
    dlg.ShowAboutBox();
    // A message box of the dialog's page, closed from the page below it.
    host.whilePageDialogOpen = nullptr;
    host.active = ActiveWindow::Other;
    dlg.CloseWindow();
    host.active = ActiveWindow::Main;

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(ProcessRunning(ffmpeg)) << "closing a page dialog ended ffmpeg";
    EXPECT_TRUE(ProcessRunning(ondula)) << "closing a page dialog ended ondula";
    EXPECT_EQ(Load(j.m_tsStatus), 0);
    EXPECT_EQ(Load(j.m_wfStatus), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"RunPage:" + dir.Folder() + "/res/tipOfTheDay.html", "EndPage:1",
                                                    "RunPage:" + dir.Folder() + "/res/aboutBox.html",
                                                    "EndActive:1"}));

    // The tools finish their work and the jobs end as they would have.
    WriteFile(dir.Work() / "gate", "");
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(j.m_wfStatus), 1);
    EXPECT_EQ(Load(j.m_songLength), 2500);
}

// The main window's page closing it still ends the tools with the program.
TEST(DialogJobs, ClosingTheMainWindowEndsTheTools) {
    TestProgramFolder dir;
    ScratchSettings settings;
    WriteGatedTools(dir);
    FakeHost host;
    CVelmoraDlg dlg(dir.Folder());
    dlg.SetHost(&host);
    JobState& j = *dlg.m_jobs;
    ASSERT_TRUE(dlg.TranscodeMedia("/x/a.mp3", "/x/a1.mp3", "/x/a.wav"));
    ASSERT_TRUE(WaitFor([&] { return Load(j.m_transcodePid) != 0; }));
    const pid_t ffmpeg = static_cast<pid_t>(Load(j.m_transcodePid));
    dlg.CloseWindow();
    EXPECT_EQ(host.calls, std::vector<std::string>{"EndMain:0"});
    EXPECT_TRUE(WaitFor([&] { return !ProcessRunning(ffmpeg); }));
    EXPECT_TRUE(WaitFor([&] { return Load(j.m_tsStatus) == 2; }));
    WriteFile(dir.Work() / "gate", "");
    ASSERT_TRUE(WaitForWorkers());
}

}  // namespace
}  // namespace velmora
