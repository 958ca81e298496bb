// Page handlers of the network jobs.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/ui_thread.h"
#include "app/velmora_dlg.h"
#include "net/http_request.h"
#include "net/net.h"

namespace velmora {

namespace {

// Set once the "Fatal Error" box has been closed.
struct BoxClosed {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    void Set() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return closed; });
    }
};

}  // namespace

int CVelmoraDlg::MakeHttpRequest(const std::string& url) {
    // The request worker asks for this box on its own thread when no HTTP
    // client can be created and waits until it has been closed.  The box
    // belongs to no window and is not modal, so the main window stays usable
    // while it is open; the user-interface thread shows it and goes on.  Once
    // the window is gone there is nobody to show it to, and closing the
    // program closes the box.
    IHost* host = m_host;
    std::weak_ptr<JobState> jobs = m_jobs;
    return LaunchHttpRequest(m_jobs, url, [host, jobs](const std::string& text) {
        auto box = std::make_shared<BoxClosed>();
        CallOnUiThread([&] {
            JobStatePtr state = jobs.lock();
            if (host && state && !Load(state->m_windowGone))
                host->ShowUnownedMessage(text, kFatalBoxStyle, kFatalBoxCaption, [box] { box->Set(); });
            else
                box->Set();
        });
        box->Wait();
    });
}

int CVelmoraDlg::UploadRingtone(const std::string& file, const std::string& sid) {
    return LaunchUpload(m_jobs, file, sid);
}

}  // namespace velmora
