#include "app/velmora_dlg.h"

#include <strings.h>

#include "app/velmora_app.h"
#include "bridge/page_origin.h"
#include "common/product.h"
#include "common/program_paths.h"
#include "common/user_folders.h"
#include "jobs/format_memory.h"
#include "jobs/jobs.h"

namespace velmora {

CVelmoraDlg::CVelmoraDlg(std::string programFolder)
    : m_jobs(std::make_shared<JobState>()),
      m_programFolder(programFolder.empty() ? ProgramFolderFromExe() : std::move(programFolder)) {}

CVelmoraDlg::~CVelmoraDlg() = default;

// The start page learns the running copy's working folder and the ringtones
// folder from its address, and the ringtone format to offer:
// "selectSong.html?tmp=<folder/>&ringtones=<folder>&format=<id>".
std::string CVelmoraDlg::StartPage() const {
    std::string page = m_programFolder + "/res/selectSong.html";
    const std::string temp = velmora::TempFolder();
    if (temp.empty()) return page;
    const UserEnv env = UserEnvFromProcess();
    return PathToFileUri(page) + "?tmp=" + QueryValue(temp) + "&ringtones=" + QueryValue(RingtonesFolder(env)) +
           "&format=" + QueryValue(RememberedFormatId(env));
}

void CVelmoraDlg::InitSettingsAtStartup() {
    SetTEInstDir(m_programFolder);
    GetTEAid();
}

void CVelmoraDlg::FirstPaintTipCheck() {
    if (!m_bFirstPaint) return;
    m_bFirstPaint = false;  // before the dialog opens: the check runs once
    if (strcasecmp(GetTETips().c_str(), "yes") == 0) ShowTipOfTheDay();
}

// The tool children the jobs recorded end only with the main window: a page
// dialog opens by itself (the tip of the day) or over a busy screen (the
// help pages), and closing it must not end the song being read under it.
void CVelmoraDlg::CloseWindow() {
    if (m_host) {
        ActiveWindow active = m_host->GetActiveWindow();
        if (active == ActiveWindow::Main) {
            EndRecordedChildren(*m_jobs);
            m_host->EndMainWindow(0);
        } else if (m_pageDialog.pDialog) {
            m_host->EndPageDialog(m_pageDialog, kIdOk);
        } else if (active != ActiveWindow::None) {
            m_host->EndActiveDialog(kIdOk);
        }
    }
    // In every case an open page dialog counts as closed from now on.
    if (m_pageDialog.phase == PageDialogPhase::Open) SetPageDialog(PageDialogPhase::Closed);
}

void CVelmoraDlg::SetPageDialog(PageDialogPhase phase, PageDialogEnd* end) {
    PageDialogInfo& r = m_pageDialog;
    r.phase = phase;
    r.pDialog = phase == PageDialogPhase::Open ? end : nullptr;
    if (phase == PageDialogPhase::Closed) {
        r.strPage.clear();
        r.nWidth = r.nHeight = 0;
        r.nLeft = r.nTop = 0;
    }
    if (m_app) m_app->m_bPageDialogOpen = phase == PageDialogPhase::Open ? 1 : 0;
}

int CVelmoraDlg::BreakAsyncOperation() {
    m_jobs->BreakRunning();
    return 1;
}

std::string CVelmoraDlg::GetDialogArgument() { return m_pageDialog.strValue; }
void CVelmoraDlg::SetDialogRetValue(const std::string& v) { m_pageDialog.strValue = v; }

std::string CVelmoraDlg::GetVersion() { return kVersionText; }

void CVelmoraDlg::NavigateURL(const std::string& where) {
    std::string address = RedirectAddress(ServerHostPort(), where);
    if (m_host) m_host->OpenWithDefaultHandler(address);
}

int CVelmoraDlg::MessageBox(const std::string& text, int style) {
    // The caption is the application's name: the program file's name.
    return m_host ? m_host->MessageBox(text, style, "velmora") : kIdOk;
}

std::string CVelmoraDlg::SelectMediaFile() { return m_host ? m_host->SelectMediaFile() : std::string(); }

// Settings accessors.
std::string CVelmoraDlg::GetTEPhone() { return m_settings.GetTEPhone(); }
void CVelmoraDlg::SetTEPhone(const std::string& v) { m_settings.SetTEPhone(v); }
std::string CVelmoraDlg::GetTENetwork() { return m_settings.GetTENetwork(); }
void CVelmoraDlg::SetTENetwork(const std::string& v) { m_settings.SetTENetwork(v); }
std::string CVelmoraDlg::GetTEAid() { return m_settings.GetTEAid(); }
void CVelmoraDlg::SetTEAid(const std::string& v) { m_settings.SetTEAid(v); }
std::string CVelmoraDlg::GetTENVCheck() { return m_settings.GetTENVCheck(); }
void CVelmoraDlg::SetTENVCheck(const std::string& v) { m_settings.SetTENVCheck(v); }
std::string CVelmoraDlg::GetTETips() { return m_settings.GetTETips(); }
void CVelmoraDlg::SetTETips(const std::string& v) { m_settings.SetTETips(v); }
void CVelmoraDlg::SetTEInstDir(const std::string& v) { m_settings.SetTEInstDir(v); }

}  // namespace velmora
