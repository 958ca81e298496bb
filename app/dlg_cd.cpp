// Page handlers of the CD listings and the rip job.
#include "app/velmora_dlg.h"
#include "cd/cd_lists.h"
#include "cd/rip_job.h"

namespace velmora {

std::string CVelmoraDlg::GetDrivesInfo() { return GetDrivesInfoText(); }

std::string CVelmoraDlg::GetTracksInfo(int drive) { return GetTracksInfoText(drive); }

int CVelmoraDlg::GrabAudioDataFromCD(const std::string& drive, const std::string& track,
                                     const std::string& wav) {
    return LaunchRip(m_jobs, drive, track, wav);
}

}  // namespace velmora
