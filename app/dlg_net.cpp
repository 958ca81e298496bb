// Page handlers of the network jobs.
#include "app/ui_thread.h"
#include "app/velmora_dlg.h"
#include "net/http_request.h"
#include "net/net.h"

namespace velmora {

int CVelmoraDlg::MakeHttpRequest(const std::string& url) {
    // The request worker asks for this box on its own thread when no HTTP
    // client can be created and waits until it has been closed; the box itself
    // belongs on the user-interface thread, which keeps the main window
    // usable meanwhile.  Once the window is gone there is nobody to show it to.
    IHost* host = m_host;
    std::weak_ptr<JobState> jobs = m_jobs;
    return LaunchHttpRequest(m_jobs, url, [host, jobs](const std::string& text) {
        CallOnUiThread([&] {
            JobStatePtr state = jobs.lock();
            if (host && state && !Load(state->m_windowGone))
                host->MessageBox(text, kFatalBoxStyle, kFatalBoxCaption);
        });
    });
}

int CVelmoraDlg::UploadRingtone(const std::string& file, const std::string& sid) {
    return LaunchUpload(m_jobs, file, sid);
}

}  // namespace velmora
