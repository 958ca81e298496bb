// Page handlers that start the tool jobs.
#include "app/velmora_dlg.h"
#include "common/new_file.h"
#include "common/page_contract.h"
#include "common/user_folders.h"
#include "jobs/format_memory.h"
#include "jobs/jobs.h"
#include "jobs/tool_commands.h"

namespace velmora {
namespace {

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

int CVelmoraDlg::TranscodeMedia(const std::string& src, const std::string& mp3, const std::string& wav) {
    return LaunchTranscode(m_jobs, m_programFolder, src, mp3, wav);
}

int CVelmoraDlg::BuildWaveforms(const std::string& wav) {
    // The page draws from the WAV's peaks once the waveform is done: their
    // summary is built meanwhile.
    WarmPeaks(wav);
    return LaunchWaveforms(m_jobs, m_programFolder, wav);
}

std::string CVelmoraDlg::GetWaveformImage(const std::string& wav, int zoom) {
    if (wav.empty() || zoom < 1 || zoom > kWaveMaxZoom) return {};
    return WaveformImagePath(wav, zoom);
}

// Answers false, starting nothing, when a file of the name `out` exists: the
// page then picks another name ("… (2).mp3").  The Ringtones folder is made
// when it is the one asked for; any other folder must exist.
int CVelmoraDlg::MakeRingtone(const std::string& src, const std::string& out, int start, int end,
                              int fadeIn, int fadeOut) {
    const std::string folder = FolderOf(out);
    const UserEnv env = UserEnvFromProcess();
    if (folder == RingtonesFolder(env)) MakeFolders(folder, 0755);
    if (!LaunchRingtone(m_jobs, m_programFolder, src, out, start, end, fadeIn, fadeOut)) return false;
    // The start page offers the format of the last ringtone made next time.
    RememberFormat(env, RingtoneFormatOf(out.c_str()));
    return true;
}

int CVelmoraDlg::NormalizeAudio(const std::string& mp3) {
    return LaunchNormalize(m_jobs, m_programFolder, mp3);
}

std::string CVelmoraDlg::GetFailureInfo(const std::string& job) {
    static const struct {
        const char* name;
        JobKind kind;
    } kJobs[] = {{"ts", JobKind::Transcode}, {"wf", JobKind::Waveform}, {"rt", JobKind::Ringtone},
                 {"nor", JobKind::Normalize}};
    for (const auto& j : kJobs) {
        if (job == j.name) return m_jobs->Failure(j.kind);
    }
    return {};
}

}  // namespace velmora
