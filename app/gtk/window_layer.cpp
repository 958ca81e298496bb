#include "app/gtk/window_layer.h"

#include <cstdio>

#include "app/dispatch/external_dispatch.h"
#include "app/gtk/gtk_host.h"
#include "app/gtk/main_window.h"
#include "app/gtk/view_factory.h"
#include "app/velmora_dlg.h"
#include "bridge/bridge_server.h"
#include "jobs/jobs.h"

namespace velmora {

GtkWindowLayer::GtkWindowLayer(std::string programFolder) : m_programFolder(std::move(programFolder)) {}

GtkWindowLayer::~GtkWindowLayer() = default;

void GtkWindowLayer::EnableControlContainer(CExternalDispatch* external) {
    m_server = std::make_unique<BridgeServer>(external, external);
    std::string error;
    if (!m_server->Start(&error))
        std::fprintf(stderr, "velmora: pages cannot reach the program: %s\n", error.c_str());
    m_factory = std::make_unique<WebViewFactory>(m_programFolder, m_programFolder + "/extension",
                                                 m_server->SocketPath());
}

void GtkWindowLayer::RunMainWindow(CVelmoraDlg& dlg) {
    GtkHost host(dlg, m_factory.get());
    m_factory->SetHost(&host);
    dlg.SetHost(&host);
    {
        CMainWindowGtk window(dlg, host, *m_factory);
        window.Run();
    }
    // Workers learn first that the window is gone (an upload or a rip stops,
    // a request shows no box), then nothing may reach the script object or
    // the main window.
    Store(dlg.m_jobs->m_windowGone, true);
    m_server->Stop();
    dlg.SetHost(nullptr);
    m_factory->SetHost(nullptr);
}

}  // namespace velmora
