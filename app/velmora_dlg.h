#pragma once
// The main window's state: every field pages read and jobs write, the page
// dialog record and the settings store, with the page handlers behind the
// DTE names.  Nothing here depends on GTK; operations that need a person or
// a window go through IHost.
#include <memory>
#include <string>

#include "app/host.h"
#include "common/job_state.h"
#include "settings/velmora_settings.h"

namespace velmora {

class PeakStore;
class ShareServer;

// Where the page dialog is in its life.
enum class PageDialogPhase {
    None,    // no page dialog
    Open,    // from ShowModalDialog's start until it is closed: the popup menu is off
    Closed,  // closed by its close box or DTE_CloseWindow; ShowModalDialog has not
             // returned yet, so no other page dialog opens
};

// The page dialog that is open or being opened.  `phase` and `pDialog` are
// written only by CVelmoraDlg::SetPageDialog.
struct PageDialogInfo {
    PageDialogInfo() = default;
    ~PageDialogInfo() = default;

    PageDialogPhase phase = PageDialogPhase::None;
    // The running dialog, once the window layer has made it; null otherwise.
    PageDialogEnd* pDialog = nullptr;
    std::string strPage;
    std::string strValue;
    std::string strTitle;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nTop = 0;
    int32_t nLeft = 0;
};

class CVelmoraApp;

class CVelmoraDlg {
public:
    // `programFolder` is where the program, its res/ folder and tools live;
    // empty means the folder of the running program file.
    explicit CVelmoraDlg(std::string programFolder = {});
    virtual ~CVelmoraDlg();
    CVelmoraDlg(const CVelmoraDlg&) = delete;
    CVelmoraDlg& operator=(const CVelmoraDlg&) = delete;

    // --- fields (in the order the program has always kept them) ---
    int32_t m_frameExtraWidth = 0;
    int32_t m_frameExtraHeight = 0;
    // Job fields live in a shared block so workers outlive the window safely.
    JobStatePtr m_jobs;
    std::string m_clFileName;
    PageDialogInfo m_pageDialog;
    CVelmoraSettings m_settings;
    bool m_bFirstPaint = false;

    // --- wiring ---
    void SetHost(IHost* host) { m_host = host; }
    IHost* Host() const { return m_host; }
    void SetApp(CVelmoraApp* app) { m_app = app; }
    const std::string& ProgramFolder() const { return m_programFolder; }

    // --- handlers behind the DTE names (virtual so tests can observe calls) ---
    virtual int IsDTE() { return 1; }
    virtual void CloseWindow();
    virtual std::string ShowModalDialog(const std::string& title, const std::string& page,
                                const std::string& argument, int left, int top, int width,
                                int height);
    virtual std::string GetTEPhone();
    virtual void SetTEPhone(const std::string& v);
    virtual std::string GetTENetwork();
    virtual void SetTENetwork(const std::string& v);
    virtual std::string GetTEAid();
    virtual void SetTEAid(const std::string& v);
    virtual std::string GetTENVCheck();
    virtual void SetTENVCheck(const std::string& v);
    virtual std::string GetTETips();
    virtual void SetTETips(const std::string& v);
    virtual void SetTEInstDir(const std::string& v);
    virtual std::string GetVersion();
    virtual std::string GetDialogArgument();
    virtual void SetDialogRetValue(const std::string& v);
    virtual void ShowAboutBox();
    virtual void ShowContact();
    virtual std::string ShowCompatibility();
    virtual void ShowUsage();
    virtual void ShowTipOfTheDay();
    virtual void NavigateURL(const std::string& where);
    virtual int MessageBox(const std::string& text, int style);
    virtual int MakeHttpRequest(const std::string& url);
    virtual int TranscodeMedia(const std::string& src, const std::string& mp3, const std::string& wav);
    virtual int BuildWaveforms(const std::string& wav);
    // fadeIn, fadeOut: fade lengths in hundredths of a second, 0 for none.
    virtual int MakeRingtone(const std::string& src, const std::string& out, int start, int end,
                             int fadeIn, int fadeOut);
    virtual std::string SelectMediaFile();
    virtual int UploadRingtone(const std::string& file, const std::string& sid);
    virtual int GrabAudioDataFromCD(const std::string& drive, const std::string& track,
                            const std::string& wav);
    virtual std::string GetDrivesInfo();
    virtual std::string GetTracksInfo(int drive);
    virtual int BreakAsyncOperation();
    virtual int NormalizeAudio(const std::string& mp3);
    // The waveform's peaks of [startCs, endCs) of a WAV file at `columns`
    // columns (app/dlg_peaks.cpp).
    virtual std::string GetPeaks(const std::string& wav, const std::string& startCs, const std::string& endCs,
                                 int columns);
    // Builds the peak summary of a WAV on a worker, ahead of the page's
    // first GetPeaks.
    void WarmPeaks(const std::string& wav);
    // While the transcode writes the working WAV `wav`: [startCs, endCs) of
    // the song `src` decoded ahead, for its peaks; and how far the WAV has
    // come, as JSON (app/dlg_peaks.cpp).
    virtual int DecodeStretch(const std::string& src, const std::string& wav, int startCs, int endCs);
    virtual std::string GetStreamInfo(const std::string& wav);
    // The picture the waveform job leaves for `wav` at `zoom`: the page
    // asks rather than repeating the renderer's naming rule.
    virtual std::string GetWaveformImage(const std::string& wav, int zoom);
    // Why the last transcode ("ts"), waveform ("wf"), ringtone ("rt") or
    // normalize ("nor") job failed: "<cause>:::<path>", or empty.
    virtual std::string GetFailureInfo(const std::string& job);
    // A file handed to a phone on the same network, and shown in the file
    // manager (app/dlg_share.cpp).
    virtual std::string StartSharing(const std::string& path);
    virtual void StopSharing();
    std::string ShareStatus() const;
    virtual int ShowInFolder(const std::string& path);

    // Menu commands and the help file.
    void OpenHelpFile();
    void OnGoToHomepage();

    // The one setter of the page dialog's state: the record's phase and end
    // handle (`end`, kept only while Open), and the application's
    // m_bPageDialogOpen, which mirrors Open.  Closed (by the close box or
    // DTE_CloseWindow) also forgets the page and its size; the value and
    // title stay for the opener.
    void SetPageDialog(PageDialogPhase phase, PageDialogEnd* end = nullptr);
    // True from a page dialog's opening until it has closed (the popup menu
    // is off meanwhile).
    bool PageDialogOpen() const { return m_pageDialog.phase == PageDialogPhase::Open; }

    // Window steps that the GTK layer calls.
    void InitSettingsAtStartup();  // SetTEInstDir(program folder), GetTEAid()
    void FirstPaintTipCheck();     // once, at the first non-minimised paint
    // "<program folder>/res/selectSong.html", with the working and ringtones
    // folders as query values once the working folder is set.
    std::string StartPage() const;

private:
    std::string m_programFolder;
    IHost* m_host = nullptr;
    CVelmoraApp* m_app = nullptr;
    bool m_pageDialogPending = false;  // a built-in page is about to open
    std::shared_ptr<PeakStore> m_peaks;  // made on the first request
    // The working WAV whose summary a worker keeps up with while it is
    // written, and that worker's stop flag.
    std::string m_followedWav;
    std::shared_ptr<std::atomic<bool>> m_followStop;
    std::shared_ptr<ShareServer> m_share;  // the file shared last; stopped with the window
};

}  // namespace velmora
