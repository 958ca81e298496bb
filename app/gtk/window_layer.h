#pragma once
// Start-up's window layer on GTK: the bridge server and the web views are
// set up when the script object exists, then the main window runs until it
// is closed.
#include <memory>
#include <string>

#include "app/velmora_app.h"

namespace velmora {

class BridgeServer;
class GtkHost;
class WebViewFactory;

class GtkWindowLayer : public IWindowLayer {
public:
    explicit GtkWindowLayer(std::string programFolder);
    ~GtkWindowLayer() override;

    void EnableControlContainer(CExternalDispatch* external) override;
    void RunMainWindow(CVelmoraDlg& dlg) override;

private:
    std::string m_programFolder;
    std::unique_ptr<BridgeServer> m_server;
    std::unique_ptr<WebViewFactory> m_factory;
};

}  // namespace velmora
