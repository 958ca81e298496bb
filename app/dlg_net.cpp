// Page handlers of the network jobs.
#include "app/velmora_dlg.h"
#include "net/http_request.h"
#include "net/net.h"

namespace velmora {

int CVelmoraDlg::MakeHttpRequest(const std::string& url) {
    // The request worker calls this on its own thread when no HTTP client can
    // be created, and waits for the box to be closed.  Once the window is gone
    // there is nobody to show it to.
    IHost* host = m_host;
    std::weak_ptr<JobState> jobs = m_jobs;
    return LaunchHttpRequest(m_jobs, url, [host, jobs](const std::string& text) {
        JobStatePtr state = jobs.lock();
        if (host && state && !Load(state->m_windowGone))
            host->MessageBox(text, kFatalBoxStyle, kFatalBoxCaption);
    });
}

int CVelmoraDlg::UploadRingtone(const std::string& file, const std::string& sid) {
    return LaunchUpload(m_jobs, file, sid);
}

}  // namespace velmora
