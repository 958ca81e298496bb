#include "app/velmora_app.h"

#include "app/command_line.h"
#include "app/velmora_dlg.h"
#include "bridge/external_dispatch.h"

namespace velmora {

CVelmoraApp& TheApp() {
    static CVelmoraApp app;
    return app;
}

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
        m_pMainWnd = &dlg;

        layer.RunMainWindow(dlg);

        delete m_pExternal;
        m_pExternal = nullptr;
        m_pMainWnd = nullptr;
        // Workers still running keep their own reference to the job block;
        // tell them the window is gone before it is destroyed.
        Store(dlg.m_jobs->m_windowGone, true);
    }  // the main window and its settings store are destroyed here

    option.clear();
    value.clear();
    cmdInfo.reset();
    return false;
}

}  // namespace velmora
