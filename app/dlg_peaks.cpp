// The waveform's peaks for the page's drawing (jobs/peak_store.*).
#include "app/velmora_dlg.h"
#include "common/worker.h"
#include "jobs/peak_store.h"

namespace velmora {

std::string CVelmoraDlg::GetPeaks(const std::string& wav, const std::string& startCs, const std::string& endCs,
                                  int columns) {
    if (!m_peaks) m_peaks = std::make_shared<PeakStore>();
    return m_peaks->Answer(wav, startCs, endCs, columns);
}

void CVelmoraDlg::WarmPeaks(const std::string& wav) {
    if (!m_peaks) m_peaks = std::make_shared<PeakStore>();
    // A job of the page's like any other, without a status: the worker
    // holds the store, so it may end after the window.
    LaunchJob(
        m_jobs, [](JobState&) {},
        [store = m_peaks, wav](JobState&) {
            const std::string error = store->Warm(wav);
            if (!error.empty()) ReportJobFailure(JobName::Peaks, "\"" + wav + "\": " + error);
        });
}

}  // namespace velmora
