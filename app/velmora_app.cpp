#include "app/velmora_app.h"

#include <chrono>

#include "app/command_line.h"
#include "app/dispatch/external_dispatch.h"
#include "app/ui_thread.h"
#include "app/velmora_dlg.h"
#include "common/worker.h"
#include "jobs/jobs.h"

namespace velmora {

namespace {
constexpr std::chrono::milliseconds kShutdownWait{3000};
}  // namespace

bool CVelmoraApp::InitInstance(const std::string& commandLine, IWindowLayer& layer,
                               const std::string& programFolder) {
    m_bPageDialogOpen = 0;

    auto cmdInfo = std::make_unique<CVelmoraCommandLineInfo>(commandLine);
    std::string option, value;
    cmdInfo->ParseArguments(option, value);

    m_pExternal = new CExternalDispatch([this] { return m_pMainWnd; });
    layer.EnableControlContainer(m_pExternal);

    {
        CVelmoraDlg dlg(programFolder);
        dlg.SetApp(this);
        dlg.m_clFileName = value;
        // The song given on the command line is decoded while the window
        // and its page load; the page's transcode of it takes that over.
        if (!value.empty()) StartTranscodeHeadStart(dlg.m_jobs, dlg.ProgramFolder(), value);
        m_pMainWnd = &dlg;
        // Status reads are answered from the job block on the bridge's own
        // thread, without waiting for the main loop.
        m_pExternal->AnswerOnAnyThreadFrom(dlg.m_jobs);

        layer.RunMainWindow(dlg);

        m_pExternal->AnswerOnAnyThreadFrom(nullptr);
        delete m_pExternal;
        m_pExternal = nullptr;
        m_pMainWnd = nullptr;
        // Workers still running keep their own reference to the job block;
        // tell them the window is gone before it is destroyed.
        Store(dlg.m_jobs->m_windowGone, true);
        // A ringtone offered to phones is taken back with the window.
        dlg.StopSharing();
        // Jobs whose children were ended, and uploads and rips that see the
        // window gone, finish at once; give them a moment to store their
        // last status so the program does not end under them.  A page
        // request runs to its end and is not waited for beyond that moment.
        // Calls that workers hand to this thread meanwhile are still carried
        // out (they find the window gone), so no worker waits for them in vain.
        WaitForJobWorkers(kShutdownWait, RunHandedOverCalls);
    }  // the main window and its settings store are destroyed here

    option.clear();
    value.clear();
    cmdInfo.reset();
    return false;
}

}  // namespace velmora
