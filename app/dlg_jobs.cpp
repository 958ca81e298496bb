// Page handlers that start the tool jobs.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/velmora_dlg.h"
#include "common/new_file.h"
#include "common/user_folders.h"
#include "jobs/jobs.h"

namespace velmora {
namespace {

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Takes the ringtone's name before the tool writes it: created exclusively
// and without following a symbolic link, so that no file already there (a
// song, another ringtone, a link planted by someone else) is replaced.
// False only when the name is taken; a folder that takes no new files is
// left for the job to fail on, which sends the page to its next folder.
bool ClaimNewName(const std::string& out) {
    const std::string folder = FolderOf(out);
    if (folder == RingtonesFolder(UserEnvFromProcess())) MakeFolders(folder, 0755);
    int fd = CreateNewFile(out, O_WRONLY);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno != EEXIST;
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

// Answers false, starting nothing, when a file of the name `out` exists: the
// page then picks another name ("… (2).mp3").
int CVelmoraDlg::MakeRingtone(const std::string& src, const std::string& out, int start, int end,
                              int fadeIn, int fadeOut) {
    if (!ClaimNewName(out)) return 0;
    return LaunchRingtone(m_jobs, m_programFolder, src, out, start, end, fadeIn, fadeOut);
}

int CVelmoraDlg::NormalizeAudio(const std::string& mp3) {
    return LaunchNormalize(m_jobs, m_programFolder, mp3);
}

}  // namespace velmora
