#pragma once
// The application object: start-up, the one script object, the main
// window's modal run, and shutdown in a fixed order.
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CExternalDispatch;
class CVelmoraDlg;

// What start-up needs from the windowing layer.
class IWindowLayer {
public:
    virtual ~IWindowLayer() = default;
    // Installs the web-view host that hands `external` to every page.
    virtual void EnableControlContainer(CExternalDispatch* external) = 0;
    // Shows the main window and returns when it has been closed.
    virtual void RunMainWindow(CVelmoraDlg& dlg) = 0;
};

class CVelmoraApp {
public:
    CExternalDispatch* m_pExternal = nullptr;
    // Nonzero while a page dialog is open; mirrors the main window's page
    // dialog record and is written only by CVelmoraDlg::SetPageDialog.
    int32_t m_bPageDialogOpen = 0;
    CVelmoraDlg* m_pMainWnd = nullptr;

    // Runs the whole program: parses `commandLine`, creates the script
    // object, runs the main window through `layer`, then tears down (script
    // object; the job workers are told the window is gone and given a
    // moment to finish; then the main window with its settings).  Returns
    // false, as the program ends when the main window has ended.
    bool InitInstance(const std::string& commandLine, IWindowLayer& layer,
                      const std::string& programFolder = {});
};

}  // namespace velmora
