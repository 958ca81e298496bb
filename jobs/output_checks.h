#pragma once
// Whether a tool wrote its output whole.  ffmpeg exits 0 on some write
// errors (a disk that fills while it writes the trailer), and a file system
// that fills leaves a file cut off part-way: the jobs look at the file
// itself before they call it done.  The readers below take the bytes of a
// file and touch nothing else.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The MPEG audio frames of an MP3 file (layer III; ID3v2 at the front and
// ID3v1, APE or Lyrics tags at the back are passed over).
struct Mp3Scan {
    bool whole = false;    // frames back to back up to the end or a tag
    int64_t frames = 0;    // audio frames, the leading info frame not counted
    int64_t samples = 0;   // samples per channel, less the encoder's delay and padding
    int sampleRate = 0;
};
Mp3Scan ScanMp3(std::string_view bytes);

// A WAV with the 44-byte canonical `header` whose "data" size is what
// follows it in a file of `fileSize` bytes and whose RIFF size matches:
// `*dataBytes` gets that size.  False for a header still holding the size
// placeholder (a trailer never written) or a file shorter or longer than
// its header says.
bool WavIsWhole(std::string_view header, uint64_t fileSize, uint32_t* dataBytes);

// Reads a whole file (without following a final symbolic link); false when
// it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes);
bool ReadWholeFd(int fd, std::string* bytes);

// Whether `samples` at `sampleRate` last `wantedCs` hundredths of a second
// within one MP3 frame (1152 samples) either way.
bool LastsWithinAFrame(int64_t samples, int sampleRate, int64_t wantedCs);

}  // namespace velmora
