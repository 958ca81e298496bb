// The drive list and the track list that pages show.
#include "cd/cd_lists.h"

#include <cstring>
#include <string>

#include "cd/cd_text.h"
#include "cd/disc_access.h"
#include "common/page_contract.h"

namespace velmora {
namespace {

// Turns the library's drive table and a disc's table of contents into one line of text for a page,
// or a fixed error text. GetDrivesInfoText needs only the table, while GetTracksInfoText goes
// through OpenDisc, which checks the drive number, opens the drive and reads the contents. Nothing
// is kept between calls, so a drive number means a position in the list as it stands at that
// moment.
constexpr const char* kSeparator = kListSeparator;

// Caps the reported count so that loops and index checks stay inside the cd array.
int DriveCount(const CDLIST& list) { return list.num < kMaxCdDrives ? list.num : kMaxCdDrives; }

bool HasAudioTrack(const TOC& toc) {
    if (!TocFitsRecord(toc)) return true;  // left to the track list, which refuses it
    for (int i = 0; i < toc.lastTrack; ++i)
        if (!TocEntryIsData(toc, i)) return true;
    return false;
}

}  // namespace

// The handle is zeroed first and set only on success. The table of contents is untouched on
// BadDrive and NoHandle, so callers must look at the answer before reading it.
DiscOpen OpenDisc(CdAudioLibrary& library, int drive, TOC* toc, HCDROM* handle) {
    *handle = 0;
    CDLIST list;
    std::memset(&list, 0, sizeof list);
    library.GetCDList(&list);
    if (drive < 0 || drive >= DriveCount(list)) return DiscOpen::BadDrive;

    GETCDHAND request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.ver = 1;
    request.ha = list.cd[drive].ha;
    request.tgt = list.cd[drive].tgt;
    request.lun = list.cd[drive].lun;
    request.readType = 0;
    const HCDROM cd = library.GetCDHandle(&request);
    if (cd == 0) return DiscOpen::NoHandle;

    std::memset(toc, 0, sizeof *toc);
    // Must come before ReadTOC, because a new handle may answer in minutes, seconds and frames,
    // and subtracting those packed bytes would not give a length in frames.
    library.ModifyCDParms(cd, kCdParmMsf, 0);
    if (library.ReadTOC(cd, toc) != 1 || !TocFitsRecord(*toc)) {
        library.CloseCDHandle(cd);
        return DiscOpen::NoDisc;
    }
    *handle = cd;
    return DiscOpen::Ok;
}

std::string GetDrivesInfoText(CdAudioLibrary& library) {
    CDLIST list;
    std::memset(&list, 0, sizeof list);
    library.GetCDList(&list);
    const int count = DriveCount(list);
    if (count == 0) return kCdNoDrives;
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += kSeparator;
        const char* id = list.cd[i].productId;
        // The length is bounded by the field, so an identification that fills it without a
        // terminating zero is still read correctly.
        text.append(id, strnlen(id, sizeof list.cd[i].productId));
    }
    return text;
}

std::string GetTracksInfoText(CdAudioLibrary& library, int drive) {
    TOC toc;
    HCDROM cd = 0;
    switch (OpenDisc(library, drive, &toc, &cd)) {
    case DiscOpen::BadDrive: return kCdInvalidDrive;
    case DiscOpen::NoHandle: return kCdNoHandle;
    case DiscOpen::NoDisc: return kCdNoDisc;
    case DiscOpen::Ok: break;
    }
    // A disc is an audio CD when at least one of its tracks holds music,
    // however many tracks it has: a single song is a disc like any other.
    std::string answer;
    if (!HasAudioTrack(toc)) {
        answer = kCdNotAudio;
    } else {
        // OpenDisc has already refused a table that does not fit, so the fallback only covers the
        // empty optional.
        answer = DescribeTracks(toc).value_or(kCdNoDisc);
    }
    library.CloseCDHandle(cd);
    return answer;
}

std::string GetDrivesInfoText() { return GetDrivesInfoText(*DefaultCdLibrary()); }

std::string GetTracksInfoText(int drive) { return GetTracksInfoText(*DefaultCdLibrary(), drive); }

}  // namespace velmora
