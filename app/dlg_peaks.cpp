// The waveform's peaks for the page's drawing (jobs/peak_store.*), and the
// working WAV followed while it is written (jobs/stream_stretch.*).
#include <chrono>
#include <cmath>
#include <thread>

#include "app/velmora_dlg.h"
#include "common/page_contract.h"
#include "common/worker.h"
#include "jobs/peak_store.h"
#include "jobs/stream_stretch.h"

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

int CVelmoraDlg::DecodeStretch(const std::string& src, const std::string& wav, int startCs, int endCs) {
    if (!m_peaks) m_peaks = std::make_shared<PeakStore>();
    return LaunchStretchDecode(m_jobs, m_peaks, m_programFolder, src, wav, startCs, endCs);
}

// {"length": the song's length as the transcode's ffmpeg reported it (0 while
// unknown), "decoded": how much of the song the WAV holds, "stretch": the
// stretch decoded ahead as [start, end], or null}, all in hundredths.
std::string CVelmoraDlg::GetStreamInfo(const std::string& wav) {
    if (!m_peaks) m_peaks = std::make_shared<PeakStore>();
    if (!wav.empty() && wav != m_followedWav) {
        // While the transcode writes it, a worker keeps the WAV's summary up
        // with it, so that the page's requests only find the last few
        // frames to add.
        if (m_followStop) *m_followStop = true;
        m_followedWav = wav;
        m_followStop = std::make_shared<std::atomic<bool>>(false);
        StartWorker([store = m_peaks, state = m_jobs, stop = m_followStop, wav] {
            while (!*stop && !Load(state->m_windowGone)) {
                const bool writing = Load(state->m_tsStatus) == kJobRunning;
                store->Warm(wav);
                if (!writing) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    const PeakStore::Progress p = m_peaks->Follow(wav);
    auto cs = [](double v) { return std::to_string(static_cast<long long>(std::floor(v))); };
    std::string out = "{\"length\":" + std::to_string(Load(m_jobs->m_tsDuration)) + ",\"decoded\":" + cs(p.decodedCs) +
                      ",\"stretch\":";
    out += p.stretch ? "[" + cs(std::ceil(p.stretchStartCs)) + "," + cs(p.stretchEndCs) + "]" : std::string("null");
    return out + "}";
}

}  // namespace velmora
