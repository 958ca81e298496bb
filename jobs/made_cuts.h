#pragma once
// The ringtones the ringtone job made lately, and how they were cut, so
// that evening out the loudness of one of them can measure its part in the
// song and cut it again once with the gain, instead of encoding the
// ringtone a second time (which costs a second encode and loses sound
// twice).  A ringtone is known only while it is the very file the cut put
// at its name (device, inode, size and modification time, looked at
// without following a link) and its song is still the file it was cut
// from; anything else is evened out from the file itself.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "jobs/mp3_cut_start.h"
#include "jobs/song_titles.h"

namespace velmora {

struct MadeCut {
    std::string song;
    SongIdentity songIdentity;  // the song as it was cut
    Mp3CutStart from;           // found: the cut read the MP3 song from this frame on
    int64_t startCs = 0;        // otherwise ffmpeg sought this start itself
    int64_t durationCs = 0;
    std::string fades;  // FadeFilter's filter, on the cut's own time line
    std::string title;
    std::string formatId;
};

// Notes `cut` as what made the file now at `ringtone`.
void RememberMadeCut(const std::string& ringtone, const MadeCut& cut);
// The cut that made `ringtone`, when `now` (its stat, taken without
// following a link) is still the file the cut put there and the song is
// unchanged.
bool RecallMadeCut(const std::string& ringtone, const struct stat& now, MadeCut* cut);
// Forgets every cut (for tests).
void ForgetMadeCuts();

}  // namespace velmora
