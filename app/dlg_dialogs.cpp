// Page dialogs, the built-in help pages, menu commands and the help file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "app/texts.h"

#include "app/velmora_app.h"
#include "app/velmora_dlg.h"
#include "bridge/page_origin.h"
#include "common/page_contract.h"

namespace velmora {
namespace {

// The built-in pages: file under the program folder, caption, page size.
struct BuiltInPage {
    const char* file;
    const char* title;
    int width;
    int height;
};

constexpr BuiltInPage kAboutPage{"/res/aboutBox.html", N_("About Velmora"), 247, 245};
constexpr BuiltInPage kContactPage{"/res/helpContact.html", N_("Velmora - FAQ and Contact us"), 722, 520};
constexpr BuiltInPage kCompatibilityPage{"/res/helpCompatibility.html", N_("Velmora - Phone Compatibility Test"), 700,
                                         520};
constexpr BuiltInPage kUsagePage{"/res/helpUsage.html", N_("Velmora - How to use the application"), 700, 520};
// The start page opens the tip too: caption and size are shared with it.
constexpr std::string_view kTipTitle = N_("Velmora - Tip of the day");
static_assert(kTipTitle == kTipDialog.title, "the tip's caption is in the catalog as the pages name it");
constexpr BuiltInPage kTipPage{"/res/tipOfTheDay.html", kTipDialog.title, kTipDialog.width, kTipDialog.height};

// Built-in pages open with an empty argument at (100, 100); the position
// is replaced by centring over the main window.
constexpr int kBuiltInLeft = 100;
constexpr int kBuiltInTop = 100;

constexpr const char* kHelpFile = "/help.chm";  // beside the program, not in res/
constexpr const char* kHelpSources = "/res/help";  // the pages help.chm is made from
constexpr const char* kHelpMissingText = N_("Could not find the Help file.");
constexpr const char* kHelpMissingCaption = N_("Error");

int32_t SaturatingAdd(int32_t a, int32_t b) {
    int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// One page dialog at a time: the record describes a single dialog, and a
// page dialog asked for while one runs (from its own page, or from the main
// page whose script keeps running) is refused: the call answers its own
// argument at once and the running dialog's record is left alone.
std::string CVelmoraDlg::ShowModalDialog(const std::string& title, const std::string& page,
                                         const std::string& argument, int left, int top, int width,
                                         int height) {
    if (!m_host || m_pageDialog.phase != PageDialogPhase::None) return argument;

    PageDialogInfo& r = m_pageDialog;
    r.strTitle = "  " + title;
    r.strPage = page;
    r.strValue = argument;
    // A page may pass any numbers: the sums saturate instead of overflowing
    // (the window layer then fits the size to the screen).
    r.nWidth = SaturatingAdd(m_frameExtraWidth, width);
    r.nHeight = SaturatingAdd(height, m_frameExtraHeight);
    r.nLeft = SaturatingAdd(left, -(m_frameExtraWidth / 2));
    r.nTop = SaturatingAdd(top, -(m_frameExtraHeight / 2));
    SetPageDialog(PageDialogPhase::Open);

    // Returns when the dialog has ended.
    m_host->RunPageDialog(r, [this](PageDialogEnd* end) {
        if (m_pageDialog.phase == PageDialogPhase::Open) SetPageDialog(PageDialogPhase::Open, end);
    });

    // Closing by the close box or DTE_CloseWindow has reset the record
    // already; a dialog that ended any other way must not leave the popup
    // menu switched off for the rest of the run.
    SetPageDialog(PageDialogPhase::None);
    return r.strValue;
}

static std::string ShowBuiltInPage(CVelmoraDlg& dlg, const BuiltInPage& p) {
    return dlg.ShowModalDialog(_(p.title), dlg.ProgramFolder() + p.file, std::string(), kBuiltInLeft, kBuiltInTop,
                               p.width, p.height);
}

// The built-in pages without a result open once the call that asked for
// them has been answered: the asking page is then not waiting, so the
// dialog can share its web process.  Asked for again before it opens, or
// while a dialog runs, it is not opened twice.
static void ShowBuiltInPageSoon(CVelmoraDlg& dlg, IHost* host, bool& pending, const BuiltInPage& p) {
    if (!host || pending) return;
    pending = true;
    host->RunSoon([&dlg, &pending, &p] {
        pending = false;
        ShowBuiltInPage(dlg, p);
    });
}

void CVelmoraDlg::ShowAboutBox() { ShowBuiltInPageSoon(*this, m_host, m_pageDialogPending, kAboutPage); }
void CVelmoraDlg::ShowContact() { ShowBuiltInPageSoon(*this, m_host, m_pageDialogPending, kContactPage); }
std::string CVelmoraDlg::ShowCompatibility() { return ShowBuiltInPage(*this, kCompatibilityPage); }
void CVelmoraDlg::ShowUsage() { ShowBuiltInPageSoon(*this, m_host, m_pageDialogPending, kUsagePage); }
void CVelmoraDlg::ShowTipOfTheDay() { ShowBuiltInPageSoon(*this, m_host, m_pageDialogPending, kTipPage); }

// F1 in any page: the help file beside the program, opened by whatever the
// desktop opens such files with.  Most desktops have nothing for such files;
// then the same help, from the pages it is made from, opens in a window of
// the program.  Only with neither is the help missing.
void CVelmoraDlg::OpenHelpFile() {
    if (!m_host) return;
    std::string path = m_programFolder + kHelpFile;
    bool opened = IsRegularFile(path) && m_host->OpenWithDefaultHandler(PathToFileUri(path));
    if (!opened) opened = m_host->ShowHelpWindow(m_programFolder + kHelpSources);
    if (!opened) m_host->MessageBox(_(kHelpMissingText), mb::kOk, _(kHelpMissingCaption));
}

void CVelmoraDlg::OnGoToHomepage() { NavigateURL("homepage"); }

}  // namespace velmora
