#include "jobs/mp3_cut_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "jobs/mp3_frames.h"

namespace velmora {
namespace {

// The header bits ffmpeg takes to tell two frames of one stream: the sync
// word, version, layer, sample rate and channel mode.  ffmpeg begins at a
// frame only when the next one agrees with it.
constexpr uint32_t kSameStreamMask = 0xFFFE0CCFu;

// Whether a frame's bytes could be read as an info frame by ffmpeg when it
// begins there.
bool LooksLikeInfoFrame(std::string_view frame, size_t sideInfo) {
    const size_t xing = 4 + sideInfo;
    if (frame.size() >= xing + 4) {
        const std::string_view id = frame.substr(xing, 4);
        if (id == "Xing" || id == "Info") return true;
    }
    return frame.size() >= 40 && frame.substr(36, 4) == "VBRI";
}

// The song's bytes, read a window at a time: a song is walked without
// holding it whole, and a file cut short meanwhile only ends the walk.
class SongBytes {
public:
    explicit SongBytes(std::string_view bytes) : m_bytes(bytes), m_size(bytes.size()) {}
    SongBytes(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const { return m_size; }
    // Up to `length` bytes from `offset` (fewer at the end).
    std::string_view At(uint64_t offset, size_t length) {
        if (offset >= m_size) return {};
        if (m_fd < 0) return m_bytes.substr(size_t(offset), length);
        if (offset < m_windowStart || offset + length > m_windowStart + m_window.size()) {
            m_window.resize(std::max<size_t>(kWindow, length));
            size_t got = 0;
            while (got < m_window.size()) {
                const ssize_t n = pread(m_fd, m_window.data() + got, m_window.size() - got, off_t(offset + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += size_t(n);
            }
            m_window.resize(got);
            m_windowStart = offset;
        }
        return std::string_view(m_window).substr(size_t(offset - m_windowStart), length);
    }

private:
    static constexpr size_t kWindow = 1 << 20;
    std::string_view m_bytes;
    int m_fd = -1;
    uint64_t m_size;
    std::string m_window;
    uint64_t m_windowStart = 0;
};

// The longest layer III frame (MPEG-2.5 at 8000 Hz, 160 kbit/s) and more.
constexpr size_t kLongestFrame = 4096;

// `startOf` gives the part's start in hundredths from the song's length
// (0 when unknown), once the frames are walked.
Mp3CutStart Plan(SongBytes& song, const std::function<int64_t(int64_t songCs)>& startOf) {
    Mp3CutStart plan;
    uint64_t at = Id3v2Length(song.At(0, 10));
    if (at >= song.Size() || song.At(at, 3) == "ID3") return plan;
    const Mp3FrameHeader first = ReadMp3FrameHeader(song.At(at, 4), 0);
    if (first.length == 0 || at + first.length > song.Size()) return plan;
    const std::string firstFrame(song.At(at, first.length));
    int64_t skip = 0, infoFrames = -1, trim = 0;
    Mp3InfoFrame info;
    if (ReadMp3InfoFrame(firstFrame, first.sideInfo, &info)) {
        if (info.frames <= 0 && info.bytes <= 0) return plan;
        // A count of bytes far from the file's own: ffmpeg then takes the
        // length from the bit rate.
        if (info.bytes > 0) {
            const int64_t size = int64_t(song.Size() - at - 4);
            const int64_t small = std::min<int64_t>(size, info.bytes), big = std::max<int64_t>(size, info.bytes);
            if (big - small > small / 16) return plan;
        }
        infoFrames = info.frames;
        if (info.encoderTag) {
            skip = info.delay + 529;
            trim = info.delay + info.padding;
            if (info.frames > 0) plan.endSample = info.frames * first.samples - info.padding + 529;
        }
        at += first.length;
    } else if (LooksLikeInfoFrame(firstFrame, first.sideInfo)) {
        return plan;  // "VBRI"
    }

    // Every audio frame up to the end or a closing tag.
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> words;
    const int sampleRate = first.sampleRate, perFrame = first.samples;
    bool complete = false;
    for (;;) {
        const std::string_view here = song.At(at, 16);
        if (here.empty() || IsTrailingTag(here)) {
            complete = at >= song.Size() || !here.empty();
            break;
        }
        const Mp3FrameHeader h = ReadMp3FrameHeader(here, 0);
        if (h.length == 0 || at + h.length > song.Size() || h.sampleRate != sampleRate) break;
        offsets.push_back(at);
        words.push_back(h.word);
        at += h.length;
    }
    const int64_t walked = int64_t(offsets.size());
    const int64_t frames = infoFrames > 0 ? infoFrames : complete ? walked : 0;
    if (frames > 0 && frames * perFrame > trim) plan.songCs = (frames * perFrame - trim) * 100 / sampleRate;
    const int64_t startCs = startOf(plan.songCs);
    if (startCs < 0) return Mp3CutStart{};
    const int64_t start = (startCs * sampleRate + 50) / 100 + skip;
    int64_t n = std::max<int64_t>(0, start / perFrame - kMp3CutLeadFrames);
    // The part's frame and the next must be among the frames walked.
    if (start / perFrame + 1 >= walked) return Mp3CutStart{};
    for (;; --n) {
        const size_t i = size_t(n);
        const std::string_view frame = song.At(offsets[i], kLongestFrame);
        const Mp3FrameHeader h = ReadMp3FrameHeader(frame, 0);
        const bool agrees = (words[i] & kSameStreamMask) == (words[i + 1] & kSameStreamMask);
        if (agrees && !LooksLikeInfoFrame(frame.substr(0, h.length), h.sideInfo)) break;
        if (n == 0) return Mp3CutStart{};
    }
    plan.found = true;
    plan.offset = offsets[size_t(n)];
    plan.dropSamples = start - n * perFrame;
    if (plan.endSample >= 0) plan.endSample -= n * perFrame;
    plan.sampleRate = sampleRate;
    return plan;
}

}  // namespace

Mp3CutStart FindMp3CutStart(std::string_view bytes, int64_t startCs) {
    SongBytes song(bytes);
    return Plan(song, [startCs](int64_t) { return startCs; });
}

Mp3CutStart FindMp3CutStartInFile(const std::string& path, int64_t startCs) {
    return FindMp3CutStartInFile(path, [startCs](int64_t) { return startCs; });
}

Mp3CutStart FindMp3CutStartInFile(const std::string& path, const std::function<int64_t(int64_t songCs)>& startOf) {
    // Only a regular file is opened: opening a named pipe would wait for
    // its writer, and closing it again would throw away what the writer had
    // put in it for the tool that reads it next.
    struct stat before;
    if (stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st;
    Mp3CutStart plan;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        SongBytes song(fd, uint64_t(st.st_size));
        plan = Plan(song, startOf);
    }
    close(fd);
    return plan;
}

}  // namespace velmora
