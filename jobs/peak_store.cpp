#include "jobs/peak_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>
#include <algorithm>
#include <cstdint>
#include <utility>

namespace velmora {
namespace {

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads `size` bytes at `offset`, whatever the number of reads it takes;
// answers how many it got.
size_t ReadAt(int fd, uint64_t offset, void* to, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, static_cast<char*>(to) + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // End of file and a real error both end the loop, so a short count is the caller's only
        // sign of either.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Why a name that is no regular file is refused, for the page's error.
std::string NotARegularFile(mode_t mode) {
    const char* what = S_ISDIR(mode)                     ? "a folder"
                       : S_ISFIFO(mode)                  ? "a named pipe"
                       : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device"
                       : S_ISLNK(mode)                   ? "a link"
                       : S_ISSOCK(mode)                  ? "a socket"
                                                         : "not a regular file";
    return std::string("the WAV file's name is ") + what + ", not a WAV file";
}

// Whether a look that saw `a` saw the file no later than one that saw `b`.
bool NoLater(const struct stat& a, const struct stat& b) {
    if (a.st_size > b.st_size) return false;
    return a.st_mtim.tv_sec < b.st_mtim.tv_sec ||
           (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec <= b.st_mtim.tv_nsec);
}

// The whole text must be one finite number: "12.5" and " 12.5" pass, while "12.5 ", "+3", "inf"
// and an empty text fail. from_chars ignores the locale, so the decimal mark is a point.
bool ParseCs(const std::string& text, double* out) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ') ++b;
    auto r = std::from_chars(b, e, *out);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(*out);
}

}  // namespace

bool ParseWavLayout(const uint8_t* head, size_t size, uint64_t fileSize, WavLayout* out, std::string* error) {
    if (size < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        *error = "not a WAV file";
        return false;
    }
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= size) {
        const uint8_t* chunk = head + at;
        const uint32_t length = U32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || at + 8 + 16 > size) break;
            const uint16_t format = U16(chunk + 8), bits = U16(chunk + 22);
            out->channels = U16(chunk + 10);
            out->rate = U32(chunk + 12);
            // WAVE_FORMAT_EXTENSIBLE (0xFFFE) carries PCM in its sub-format.
            if ((format != 1 && format != 0xFFFE) || bits != 16 || out->channels < 1 || out->channels > 2 ||
                out->rate == 0) {
                *error = "not a 16-bit PCM WAV file in mono or stereo";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The format has to come before the data, because the frame count below divides by its
            // channel count.
            if (!haveFormat) break;
            out->dataOffset = at + 8;
            const uint64_t present = fileSize > out->dataOffset ? fileSize - out->dataOffset : 0;
            // A declared length that fits is taken as it is, so chunks after the samples do not
            // count as audio. With a file of 1044 bytes, data at 44 and a length of 0, 1000 bytes
            // are present: 250 stereo frames.
            const uint64_t bytes = length == 0 || length == 0xFFFFFFFFu || length > present ? present : length;
            out->frames = bytes / (2u * out->channels);
            return true;
        }
        // Chunks are padded to an even size: a length of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + static_cast<size_t>(length) + (length & 1);
    }
    *error = haveFormat ? "no samples in the WAV file" : "no format in the WAV file";
    return false;
}

// Owns the descriptor and pairs it with the summary made through it. Being a SampleReader, it also
// lets StretchPeaks fetch the raw frames when columns are too narrow for blocks.
struct PeakStore::File : SampleReader {
    std::string path;
    int fd = -1;
    struct stat id {};
    WavLayout layout;
    PeakSummary summary;

    ~File() override {
        if (fd >= 0) close(fd);
    }

    // Frames of the file as mono values: stereo is mixed down.
    size_t Read(uint64_t first, size_t count, int16_t* out) override {
        if (first >= layout.frames) return 0;
        count = static_cast<size_t>(std::min<uint64_t>(count, layout.frames - first));
        const size_t width = 2u * layout.channels;
        if (layout.channels == 1) {
            // Dividing by the frame width drops a last frame that was only partly read.
            const size_t got = ReadAt(fd, layout.dataOffset + first * width, out, count * width) / width;
            if constexpr (std::endian::native != std::endian::little) {
                for (size_t i = 0; i < got; ++i) {  // little-endian on disk
                    const auto* b = reinterpret_cast<const uint8_t*>(out + i);
                    out[i] = static_cast<int16_t>(U16(b));
                }
            }
            return got;
        }
        std::vector<uint8_t> raw(count * width);
        const size_t got = ReadAt(fd, layout.dataOffset + first * width, raw.data(), raw.size()) / width;
        for (size_t i = 0; i < got; ++i) {
            // The sum is made in int, since two loud samples together exceed 16 bits. Halving
            // rounds toward zero: -3 and 0 give -1.
            const int l = static_cast<int16_t>(U16(&raw[i * 4])), r = static_cast<int16_t>(U16(&raw[i * 4 + 2]));
            out[i] = static_cast<int16_t>((l + r) / 2);
        }
        return got;
    }

    // Adds the frames from the summary's end to the file's.
    // At most `most` frames; answers whether the summary reached the end.
    bool Extend(uint64_t most = UINT64_MAX) {
        constexpr size_t kChunk = 1 << 18;  // frames per read
        std::vector<int16_t> buf(kChunk);
        // The summary must not hold more frames than the layout, or this unsigned difference
        // wraps. Comparing `most` with what is left, before adding it, keeps the default
        // UINT64_MAX from overflowing.
        const uint64_t until = most >= layout.frames - summary.Frames() ? layout.frames : summary.Frames() + most;
        while (summary.Frames() < until) {
            const size_t got = Read(summary.Frames(), static_cast<size_t>(std::min<uint64_t>(kChunk, until - summary.Frames())), buf.data());
            if (got == 0) break;
            summary.Append(buf.data(), got);
        }
        return summary.Frames() >= layout.frames;
    }
};

// What one look at the file found: a regular file, open, with its state
// and (when it parsed) its WAV layout; or why not.  What it still holds when
// it goes (its descriptor, a summary it took the place of) is closed then,
// after the caller has let go of the lock.
struct PeakStore::Probe {
    int fd = -1;
    struct stat st {};
    bool regular = false;  // fd is a regular file and st its state
    bool wav = false;      // and its header gave `layout`
    WavLayout layout;
    std::string error;
    std::unique_ptr<File> retired;

    ~Probe() {
        if (fd >= 0) close(fd);
    }
};

// Frames held in memory (the stretch decoded ahead), as a SampleReader.
struct PeakStore::Stretch : SampleReader {
    std::string path;
    uint64_t first = 0;  // the song's frame of samples[0]
    uint32_t rate = 0;
    std::vector<int16_t> samples;
    PeakSummary summary;

    size_t Read(uint64_t from, size_t count, int16_t* out) override {
        // Here `from` counts from samples[0], not from the song's start; Answer subtracts `first`
        // before it asks.
        if (from >= samples.size()) return 0;
        count = static_cast<size_t>(std::min<uint64_t>(count, samples.size() - from));
        std::copy_n(samples.begin() + static_cast<ptrdiff_t>(from), count, out);
        return count;
    }
};

PeakStore::PeakStore() = default;
PeakStore::~PeakStore() = default;

std::string PeakStore::Answer(const std::string& wavPath, const std::string& startCs, const std::string& endCs,
                              int columns) {
    double start = 0, end = 0;
    if (!ParseCs(startCs, &start) || !ParseCs(endCs, &end) || !(end > start))
        return "ERROR: the stretch must end after it starts";
    if (columns < 1 || columns > kMaxColumns)
        return "ERROR: the column count must be from 1 to " + std::to_string(kMaxColumns);

    Probe probe;
    Look(wavPath, &probe);
    std::lock_guard<std::mutex> hold(m_lock);
    std::string error;
    File* f = Current(wavPath, probe, &error);
    if (!f) return "ERROR: " + error;

    const double perCs = f->layout.rate / 100.0;
    std::vector<Peak> peaks(static_cast<size_t>(columns));
    if (!StretchPeaks(f->summary, *f, start * perCs, end * perCs, columns, peaks.data()))
        return "ERROR: the stretch must end after it starts";
    Stretch* s = CurrentStretch(wavPath, f);
    if (s && s->rate == f->layout.rate) {
        // Columns the file does not reach yet, from the stretch decoded ahead.
        const double from = start * perCs - static_cast<double>(s->first);
        const double to = end * perCs - static_cast<double>(s->first);
        std::vector<Peak> ahead(peaks.size());
        StretchPeaks(s->summary, *s, from, to, columns, ahead.data());
        const double fileEnd = static_cast<double>(f->summary.Frames());
        const double width = (end - start) * perCs / columns;
        for (size_t i = 0; i < peaks.size(); ++i) {
            const double columnEnd = start * perCs + (static_cast<double>(i) + 1) * width;
            if (columnEnd > fileEnd && !(ahead[i] == kNoAudio)) peaks[i] = ahead[i];
        }
    }
    return PeaksToBase64(peaks.data(), peaks.size());
}

void PeakStore::SetStretch(const std::string& wavPath, uint64_t firstFrame, uint32_t rate,
                           std::vector<int16_t> samples) {
    auto s = std::make_unique<Stretch>();
    s->path = wavPath;
    s->first = firstFrame;
    s->rate = rate;
    s->samples = std::move(samples);
    // Summing is done before the lock is taken, so a long stretch does not hold up other calls;
    // only the swap needs the lock.
    s->summary.Append(s->samples.data(), s->samples.size());
    std::lock_guard<std::mutex> hold(m_lock);
    m_stretch = std::move(s);
}

PeakStore::Stretch* PeakStore::CurrentStretch(const std::string& wavPath, const File* f) {
    Stretch* s = m_stretch.get();
    if (!s || s->path != wavPath) return nullptr;
    // Once the file holds the whole stretch it answers for itself.
    if (f && f->summary.Frames() >= s->first + s->samples.size()) {
        // A stretch of 44100 samples from frame 441000 is dropped once 485100 frames are summed.
        // The reset frees what `s` points to, so `s` must not be returned after it.
        m_stretch.reset();
        return nullptr;
    }
    return s;
}

PeakStore::Progress PeakStore::Follow(const std::string& wavPath) {
    Probe probe;
    Look(wavPath, &probe);
    std::lock_guard<std::mutex> hold(m_lock);
    Progress p;
    std::string error;
    File* f = Current(wavPath, probe, &error);
    if (f) {
        p.readable = true;
        p.decodedCs = static_cast<double>(f->summary.Frames()) * 100.0 / f->layout.rate;
    }
    if (Stretch* s = CurrentStretch(wavPath, f)) {
        p.stretch = true;
        p.stretchStartCs = static_cast<double>(s->first) * 100.0 / s->rate;
        p.stretchEndCs = static_cast<double>(s->first + s->samples.size()) * 100.0 / s->rate;
    }
    return p;
}

std::string PeakStore::Warm(const std::string& wavPath) {
    // A piece at a time, so that the page's requests meanwhile wait for
    // one piece at most.
    constexpr uint64_t kPiece = 1 << 19;  // frames: 47 s of the working WAV
    for (;;) {
        Probe probe;
        Look(wavPath, &probe);
        std::lock_guard<std::mutex> hold(m_lock);
        std::string error;
        File* f = Current(wavPath, probe, &error, kPiece);
        if (!f) return error;
        if (f->summary.Frames() >= f->layout.frames) return {};
    }
}

void PeakStore::Look(const std::string& wavPath, Probe* probe) {
    // A name that is no regular file is not opened at all: the open of a
    // named pipe would wait for a writer (or, not waiting, wake a writer that
    // waits for a reader, only to leave it with a broken pipe).  The
    // descriptor is checked again, against a name swapped in meanwhile.
    struct stat named {};
    if (lstat(wavPath.c_str(), &named) != 0) {
        probe->error = "the WAV file cannot be opened: " + std::string(std::strerror(errno));
        return;
    }
    if (!S_ISREG(named.st_mode)) {
        probe->error = NotARegularFile(named.st_mode);
        return;
    }
    probe->fd = open(wavPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (probe->fd < 0) {
        probe->error = errno == ELOOP ? NotARegularFile(S_IFLNK)
                                      : "the WAV file cannot be opened: " + std::string(std::strerror(errno));
        return;
    }
    if (fstat(probe->fd, &probe->st) != 0) {
        probe->error = "the WAV file cannot be read: " + std::string(std::strerror(errno));
        return;
    }
    if (!S_ISREG(probe->st.st_mode)) {
        probe->error = NotARegularFile(probe->st.st_mode);
        return;
    }
    probe->regular = true;
    uint8_t head[4096];
    const size_t got = ReadAt(probe->fd, 0, head, sizeof head);
    probe->wav = ParseWavLayout(head, got, static_cast<uint64_t>(probe->st.st_size), &probe->layout, &probe->error);
}

PeakStore::File* PeakStore::Current(const std::string& wavPath, Probe& probe, std::string* error, uint64_t most) {
    if (!probe.regular) {
        *error = probe.error;
        return nullptr;
    }
    const struct stat& st = probe.st;
    File* f = m_file.get();
    const bool sameFile = f && f->path == wavPath && f->id.st_dev == st.st_dev && f->id.st_ino == st.st_ino;
    // Nothing new since the summary was last brought up to date, or this
    // look came before that of another call that got the lock first.
    if (sameFile && NoLater(st, f->id)) {
        f->Extend(most);  // what an earlier call left for later
        return f;
    }
    if (!probe.wav) {
        *error = probe.error;
        probe.retired = std::move(m_file);
        return nullptr;
    }
    // A WAV being written only grows, and its writer rewrites the header's
    // sizes last: either way the frames summed so far stay.
    const bool grew = sameFile && st.st_size >= f->id.st_size;
    const WavLayout& layout = probe.layout;
    if (grew && layout.dataOffset == f->layout.dataOffset && layout.channels == f->layout.channels &&
        layout.frames >= f->summary.Frames()) {
        std::swap(f->fd, probe.fd);  // the older descriptor goes with the probe
    } else {
        probe.retired = std::move(m_file);
        m_file = std::make_unique<File>();
        f = m_file.get();
        f->path = wavPath;
        f->fd = std::exchange(probe.fd, -1);
    }
    f->id = st;
    f->layout = layout;
    f->Extend(most);
    return f;
}

}  // namespace velmora
