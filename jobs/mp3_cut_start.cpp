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

// The bytes of a frame's start that tell all the walk needs of it: its
// header and where an info frame's mark would be.
constexpr size_t kFrameHead = 40;

// A frame of the walk: where it begins, its header, and whether ffmpeg
// could read it as an info frame when it begins there.
struct WalkedFrame {
    uint64_t offset = 0;
    Mp3FrameHeader h;
    bool lookalike = false;
};
WalkedFrame ReadFrame(std::string_view head, uint64_t offset) {
    WalkedFrame f;
    f.offset = offset;
    f.h = ReadMp3FrameHeader(head, 0);
    if (f.h.length > 0) f.lookalike = LooksLikeInfoFrame(head.substr(0, f.h.length), f.h.sideInfo);
    return f;
}

// Whether ffmpeg may begin reading at `frame`, which `next` follows.
bool CanBeginAt(const WalkedFrame& frame, const WalkedFrame& next) {
    return (frame.h.word & kSameStreamMask) == (next.h.word & kSameStreamMask) && !frame.lookalike;
}

// The seek table: an entry every kSeekStep frames (of any song, however
// small its frames), with the last frame before it where ffmpeg may begin.
constexpr int64_t kSeekStep = 1024;
struct SeekEntry {
    uint64_t offset;           // where the entry's frame begins
    int64_t lastBegin;         // the last frame before it ffmpeg may begin at; -1: none
    uint64_t lastBeginOffset;  // ... and where that one begins
};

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

    // Every audio frame up to the end or a closing tag.  What is kept of
    // them is bounded whatever the song: a seek table of every
    // kSeekStep-th frame, from which the frame ffmpeg begins at is found
    // again by walking forward.
    std::vector<SeekEntry> table;
    const int sampleRate = first.sampleRate, perFrame = first.samples;
    bool complete = false;
    int64_t walked = 0;
    WalkedFrame last;
    int64_t lastBegin = -1;  // the last frame ffmpeg may begin at, so far
    uint64_t lastBeginOffset = 0;
    for (;;) {
        const std::string_view here = song.At(at, kFrameHead);
        if (here.empty() || IsTrailingTag(here)) {
            complete = at >= song.Size() || !here.empty();
            break;
        }
        const WalkedFrame f = ReadFrame(here, at);
        if (f.h.length == 0 || at + f.h.length > song.Size() || f.h.sampleRate != sampleRate) break;
        if (walked > 0 && CanBeginAt(last, f)) lastBegin = walked - 1, lastBeginOffset = last.offset;
        if (walked % kSeekStep == 0) table.push_back({at, lastBegin, lastBeginOffset});
        last = f;
        ++walked;
        at += f.h.length;
    }
    const int64_t frames = infoFrames > 0 ? infoFrames : complete ? walked : 0;
    if (frames > 0 && frames * perFrame > trim) plan.songCs = (frames * perFrame - trim) * 100 / sampleRate;
    const int64_t startCs = startOf(plan.songCs);
    if (startCs < 0) return Mp3CutStart{};
    const int64_t start = (startCs * sampleRate + 50) / 100 + skip;
    const int64_t target = std::max<int64_t>(0, start / perFrame - kMp3CutLeadFrames);
    // The part's frame and the next must be among the frames walked.
    if (start / perFrame + 1 >= walked) return Mp3CutStart{};
    // ffmpeg begins at the last frame up to `target` where it may: one
    // found from the table's entry on, else the entry's own.
    const SeekEntry& entry = table[size_t(target / kSeekStep)];
    int64_t n = entry.lastBegin;
    uint64_t offset = entry.lastBeginOffset;
    uint64_t here = entry.offset;
    WalkedFrame f = ReadFrame(song.At(here, kFrameHead), here);
    for (int64_t i = target / kSeekStep * kSeekStep; i <= target; ++i) {
        if (f.h.length == 0) return Mp3CutStart{};  // the file changed meanwhile
        const uint64_t nextAt = here + f.h.length;
        const WalkedFrame next = ReadFrame(song.At(nextAt, kFrameHead), nextAt);
        if (next.h.length == 0) return Mp3CutStart{};
        if (CanBeginAt(f, next)) n = i, offset = here;
        f = next;
        here = nextAt;
    }
    if (n < 0) return Mp3CutStart{};
    plan.found = true;
    plan.offset = offset;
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
