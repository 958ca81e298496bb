// Page handlers of the network jobs.
#include "app/velmora_dlg.h"
#include "net/net.h"

namespace velmora {

int CVelmoraDlg::MakeHttpRequest(const std::string& url) {
    IHost* host = m_host;
    return LaunchHttpRequest(m_jobs, url, [host](const std::string& text) {
        if (host) host->MessageBox(text, 0x10, "Fatal Error");
    });
}

int CVelmoraDlg::UploadRingtone(const std::string& file, const std::string& sid) {
    return LaunchUpload(m_jobs, file, sid);
}

}  // namespace velmora
