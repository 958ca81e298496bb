#pragma once
// A song's waveform peaks at several resolutions, as audio editors keep in
// their peak files: the lowest and highest sample of every block of 64
// frames, and of every 4 such blocks, and so on up to blocks of 16384 frames.
// Any stretch of the song at any number of columns is then answered from a
// few dozen blocks per column, whatever the song's length; stretches so
// short that a column holds fewer than four of the smallest blocks are
// answered from the samples themselves.  Samples come in with Append, all at once or as a file
// grows; nothing here reads files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <ostream>
#include <vector>

namespace velmora {

struct Peak {
    int16_t min = 0;
    int16_t max = 0;
    bool operator==(const Peak&) const = default;
};

// A column with no audio in it (before the song's start or past its end)
// answers min 1 and max -1: lower above higher, which no audio gives.
constexpr Peak kNoAudio{1, -1};

inline std::ostream& operator<<(std::ostream& o, Peak p) { return o << '{' << p.min << ',' << p.max << '}'; }

// Where the samples of the deepest zooms come from: frames [first, first +
// count) of the song, as 16-bit mono values; answers how many it could read.
class SampleReader {
public:
    virtual ~SampleReader() = default;
    virtual size_t Read(uint64_t first, size_t count, int16_t* out) = 0;
};

class PeakSummary {
public:
    static constexpr int kLevels = 5;
    static constexpr size_t kFirstBlock = 64;  // frames per block of level 0
    static constexpr size_t kLevelStep = 4;    // each level's blocks hold 4 of the one below

    static size_t BlockFrames(int level) { return kFirstBlock << (2 * level); }

    // Adds the next `count` frames of the song.
    void Append(const int16_t* samples, size_t count);

    uint64_t Frames() const { return m_frames; }
    // The blocks of one level; the last may be partial (the song's end, or
    // as far as it has come).
    const std::vector<Peak>& Level(int level) const { return m_levels[static_cast<size_t>(level)]; }
    size_t Bytes() const;

private:
    std::vector<Peak> m_levels[kLevels];
    uint64_t m_frames = 0;
};

// The peaks of the stretch [start, end) of the song, in frames (fractions
// allowed: a view begins anywhere), at `columns` equal columns, into `out`.
// Column i covers [start + i*w, start + (i+1)*w) with w = (end - start) /
// columns and holds the lowest and highest sample in it.  A column that
// falls between two samples (more columns than samples) holds the value
// the line between its neighbours passes at its middle, so that the columns
// drawn side by side trace the samples.  Columns outside the song hold
// kNoAudio.  Returns false for an empty stretch or no columns.
bool StretchPeaks(const PeakSummary& summary, SampleReader& samples, double start, double end, int columns,
                  Peak* out);

// The peaks as the page takes them: per column the lowest then the highest
// value, 16-bit little-endian, in base64.
std::string PeaksToBase64(const Peak* peaks, size_t count);

}  // namespace velmora
