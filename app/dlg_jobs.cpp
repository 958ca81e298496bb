// Page handlers that start the tool jobs.
#include "app/velmora_dlg.h"
#include "jobs/jobs.h"

namespace velmora {

int CVelmoraDlg::TranscodeMedia(const std::string& src, const std::string& mp3, const std::string& wav) {
    return LaunchTranscode(m_jobs, m_programFolder, src, mp3, wav);
}

int CVelmoraDlg::BuildWaveforms(const std::string& wav) {
    return LaunchWaveforms(m_jobs, m_programFolder, wav);
}

int CVelmoraDlg::MakeRingtone(const std::string& src, const std::string& out, int start, int end,
                              int fadeIn, int fadeOut) {
    return LaunchRingtone(m_jobs, m_programFolder, src, out, start, end, fadeIn, fadeOut);
}

int CVelmoraDlg::NormalizeAudio(const std::string& mp3) {
    return LaunchNormalize(m_jobs, m_programFolder, mp3);
}

}  // namespace velmora
