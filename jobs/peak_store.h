#pragma once
// The peaks of the working WAV for the page: the file's peak summary is
// built on the first request for it and kept while the file stays the same
// (path, device and inode).  The page names the file: anything but a
// regular file (a named pipe, a device, a folder, a link) is refused at once,
// and never opened in a way that waits.  A file that grew since (a WAV still being
// written) has just its new frames added; one whose header was rewritten in
// place at its end (the writer's last step) keeps its summary.
//
// A stretch of the song decoded on its own, ahead of the WAV (the part the
// page shows first), answers for the frames the WAV does not hold yet.
#include <cstdint>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/peak_summary.h"

namespace velmora {

// Where the samples of a 16-bit PCM WAV file lie.
struct WavLayout {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint64_t dataOffset = 0;
    uint64_t frames = 0;  // whole frames present in the file
};

// Reads the RIFF header from the first `size` bytes `head` of a file of
// `fileSize` bytes.  PCM, 16 bits, 1 or 2 channels; the chunks before "data"
// are skipped.  A data size of 0 or 0xFFFFFFFF (a WAV still being written,
// or written to a pipe) or past the file's end counts the frames present.
bool ParseWavLayout(const uint8_t* head, size_t size, uint64_t fileSize, WavLayout* out, std::string* error);

class PeakStore {
public:
    PeakStore();
    ~PeakStore();
    PeakStore(const PeakStore&) = delete;
    PeakStore& operator=(const PeakStore&) = delete;

    // The answer to the page: the peaks of [startCs, endCs) (hundredths of
    // a second, as decimal text that may carry a fraction) at `columns`
    // columns, in base64 (see PeaksToBase64); or a text beginning "ERROR: ".
    std::string Answer(const std::string& wavPath, const std::string& startCs, const std::string& endCs,
                       int columns);

    // Builds the file's summary now (on a worker, while the page waits for
    // something else, or while the file is written), so that the page's
    // requests find it ready.  Answers why it could not, or nothing.
    std::string Warm(const std::string& wavPath);

    // A stretch of the song at `wavPath`: `samples` are its frames from
    // `firstFrame` on, at `rate` frames a second, mono.  It answers where
    // the file has not got to yet, until the file holds it all or another
    // stretch takes its place.
    void SetStretch(const std::string& wavPath, uint64_t firstFrame, uint32_t rate, std::vector<int16_t> samples);

    // How far the file has come, for a page that draws it as it grows.
    struct Progress {
        bool readable = false;   // the file has a WAV header with its format
        double decodedCs = 0;    // the frames present, in hundredths
        bool stretch = false;    // a stretch answers beyond them
        double stretchStartCs = 0, stretchEndCs = 0;
    };
    Progress Follow(const std::string& wavPath);

    static constexpr int kMaxColumns = 16384;

private:
    struct File;
    // The file at a path as one look found it, taken without m_lock: the
    // open, fstat and header read are the calls that may wait.
    struct Probe;
    static void Look(const std::string& wavPath, Probe* probe);
    // The summary of the file `probe` looked at, brought up to date (by at
    // most `most` frames); nullptr and the reason when it cannot be read.
    // Called with m_lock held; it makes no call that waits on anything but
    // the reads of a regular file already open.
    File* Current(const std::string& wavPath, Probe& probe, std::string* error, uint64_t most = UINT64_MAX);
    // The stretch of the file at `wavPath` that still answers beyond `f`'s
    // frames, or nullptr; dropped once the file holds it.  Under m_lock.
    struct Stretch;
    Stretch* CurrentStretch(const std::string& wavPath, const File* f);

    std::mutex m_lock;
    std::unique_ptr<File> m_file;  // the last file asked about
    std::unique_ptr<Stretch> m_stretch;
};

}  // namespace velmora
