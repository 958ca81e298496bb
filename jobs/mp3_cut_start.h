#pragma once
// Where ffmpeg begins reading an MP3 song for a ringtone cut, so that the
// cut decodes to the very samples a reading from the song's start gives.
//
// An MP3 without an index is sought by ffmpeg by reading every frame before
// the time asked for, which for a part near the end of a long song is most
// of the cut's work.  The frames' headers alone say where each frame begins
// and how many samples it holds, so the program finds the frame itself:
// ffmpeg begins a few frames before the part (a frame's sound leans on the
// frames before it, through the bit reservoir and the filter bank's
// overlap), decodes, and drops the samples before the part's start.
//
// Samples are counted as ffmpeg counts them when it reads from the start:
// from the first audio frame (a leading "Xing"/"Info" frame holds no sound),
// less the encoder's delay and the decoder's own 529 samples when the info
// frame names its encoder; the encoder's padding at the end is dropped the
// same way.  Songs laid out otherwise (several ID3v2 tags, a "VBRI" frame,
// an info frame without counts, frames whose layout changes, junk between
// frames before the part) are not planned: ffmpeg seeks in them itself.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

struct Mp3CutStart {
    bool found = false;
    uint64_t offset = 0;       // the byte at which ffmpeg begins: a frame
    int64_t dropSamples = 0;   // decoded samples before the part's start
    int64_t endSample = -1;    // the first decoded sample past the song's sound; -1: none to drop
    int64_t songCs = 0;        // the song's length in hundredths of a second; 0: unknown
    int sampleRate = 0;
};

// Frames decoded before the part's frame, enough for the reservoir of the
// lowest bit rates (511 bytes) and the overlap.
inline constexpr int64_t kMp3CutLeadFrames = 16;

Mp3CutStart FindMp3CutStart(std::string_view song, int64_t startCs);
// The same for a regular file, read in place; not found for anything else.
Mp3CutStart FindMp3CutStartInFile(const std::string& path, int64_t startCs);
// The same with the part's start chosen from the song's length once its
// frames are walked (`startOf` gets 0 when the length is unknown, and may
// answer -1 for no part): one walk of the file.
Mp3CutStart FindMp3CutStartInFile(const std::string& path, const std::function<int64_t(int64_t songCs)>& startOf);

}  // namespace velmora
