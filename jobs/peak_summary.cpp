#include "jobs/peak_summary.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

void Widen(Peak* p, Peak q) {
    p->min = std::min(p->min, q.min);
    p->max = std::max(p->max, q.max);
}

// A whole block of level 0: a fixed count the compiler turns into vector
// instructions.
Peak BlockPeak(const int16_t* s) {
    int16_t lo = s[0], hi = s[0];
    for (size_t i = 0; i < PeakSummary::kFirstBlock; ++i) {
        lo = s[i] < lo ? s[i] : lo;
        hi = s[i] > hi ? s[i] : hi;
    }
    return {lo, hi};
}

Peak RunPeak(const int16_t* s, size_t n) {
    int lo = s[0], hi = s[0];
    for (size_t i = 1; i < n; ++i) {
        lo = s[i] < lo ? s[i] : lo;
        hi = s[i] > hi ? s[i] : hi;
    }
    return {static_cast<int16_t>(lo), static_cast<int16_t>(hi)};
}

// Peak of the level-0 blocks [from, to): whole blocks of the coarser levels
// where they fit, the finer ones at the edges, so a column costs a few
// dozen blocks at any zoom.
Peak RangePeak(const PeakSummary& summary, size_t from, size_t to) {
    Peak p = summary.Level(0)[from];
    for (int level = 0; from < to; ++level) {
        const std::vector<Peak>& blocks = summary.Level(level);
        if (level + 1 == PeakSummary::kLevels) {
            for (; from < to; ++from) Widen(&p, blocks[from]);
            break;
        }
        for (; from < to && from % PeakSummary::kLevelStep; ++from) Widen(&p, blocks[from]);
        for (; from < to && to % PeakSummary::kLevelStep; --to) Widen(&p, blocks[to - 1]);
        from /= PeakSummary::kLevelStep;
        to /= PeakSummary::kLevelStep;
    }
    return p;
}

// Each level-0 block belongs to the column that holds its middle, so a
// block's samples are at most half a block (32 frames) from their place.
void FromBlocks(const PeakSummary& summary, double start, double width, int columns, Peak* out) {
    const double b = static_cast<double>(PeakSummary::kFirstBlock);
    const double frames = static_cast<double>(summary.Frames());
    const auto count = static_cast<int64_t>(summary.Level(0).size());
    for (int i = 0; i < columns; ++i) {
        const double a = start + i * width, z = a + width;
        if (z <= 0 || a >= frames || count == 0) {
            out[i] = kNoAudio;
            continue;
        }
        auto from = static_cast<int64_t>(std::ceil((a - b / 2) / b));
        auto to = static_cast<int64_t>(std::ceil((z - b / 2) / b));
        from = std::clamp<int64_t>(from, 0, count);
        to = std::clamp<int64_t>(to, 0, count);
        if (from >= to) {  // the song's last frames, past the last block's middle
            from = std::clamp<int64_t>(static_cast<int64_t>(a / b), 0, count - 1);
            to = from + 1;
        }
        out[i] = RangePeak(summary, static_cast<size_t>(from), static_cast<size_t>(to));
    }
}

void FromSamples(SampleReader& reader, uint64_t total, double start, double width, int columns, Peak* out) {
    const double end = start + width * columns;
    // Frames [first, last] cover every column and the neighbours of the
    // columns that fall between two samples.
    const auto first = static_cast<int64_t>(std::max(0.0, std::floor(start) - 1));
    const auto last = static_cast<int64_t>(std::min(static_cast<double>(total) - 1, std::ceil(end) + 1));
    std::vector<int16_t> s;
    if (last >= first) {
        s.resize(static_cast<size_t>(last - first + 1));
        s.resize(reader.Read(static_cast<uint64_t>(first), s.size(), s.data()));
    }
    const auto have = static_cast<int64_t>(s.size());  // frames [first, first + have) are known
    auto at = [&](int64_t k) { return s[static_cast<size_t>(k - first)]; };
    for (int i = 0; i < columns; ++i) {
        const double a = start + i * width, z = a + width;
        // Frames k with a <= k < z.
        const int64_t from = std::max<int64_t>(first, static_cast<int64_t>(std::ceil(a)));
        const int64_t to = std::min<int64_t>(first + have, static_cast<int64_t>(std::ceil(z)));
        if (from < to) {
            out[i] = RunPeak(&s[static_cast<size_t>(from - first)], static_cast<size_t>(to - from));
            continue;
        }
        const double t = a + width / 2;
        const auto k = static_cast<int64_t>(std::floor(t));
        if (have == 0 || t < 0 || k < first || k >= first + have) {
            out[i] = kNoAudio;
        } else if (k + 1 >= first + have) {
            out[i] = {at(k), at(k)};
        } else {
            const double v = at(k) + (at(k + 1) - at(k)) * (t - static_cast<double>(k));
            const auto r = static_cast<int16_t>(std::lround(v));
            out[i] = {r, r};
        }
    }
}

}  // namespace

void PeakSummary::Append(const int16_t* samples, size_t count) {
    if (count == 0) return;
    std::vector<Peak>& first = m_levels[0];
    size_t changed = static_cast<size_t>(m_frames / kFirstBlock);  // the first block this changes
    while (count > 0) {
        const size_t into = static_cast<size_t>(m_frames % kFirstBlock);
        const size_t take = std::min(count, kFirstBlock - into);
        const Peak p = take == kFirstBlock ? BlockPeak(samples) : RunPeak(samples, take);
        if (into == 0) first.push_back(p);
        else Widen(&first.back(), p);  // a partial block only ever widens
        m_frames += take;
        samples += take;
        count -= take;
    }
    // Each coarser level again from the first of its blocks that changed.
    for (size_t level = 1; level < kLevels; ++level) {
        changed /= kLevelStep;
        const std::vector<Peak>& below = m_levels[level - 1];
        std::vector<Peak>& blocks = m_levels[level];
        blocks.resize((below.size() + kLevelStep - 1) / kLevelStep);
        for (size_t j = changed; j < blocks.size(); ++j) {
            const size_t from = j * kLevelStep, to = std::min(from + kLevelStep, below.size());
            Peak p = below[from];
            for (size_t i = from + 1; i < to; ++i) Widen(&p, below[i]);
            blocks[j] = p;
        }
    }
}

size_t PeakSummary::Bytes() const {
    size_t n = 0;
    for (const auto& level : m_levels) n += level.capacity() * sizeof(Peak);
    return n;
}

bool StretchPeaks(const PeakSummary& summary, SampleReader& samples, double start, double end, int columns,
                  Peak* out) {
    if (columns <= 0 || !(end > start) || !std::isfinite(start) || !std::isfinite(end)) return false;
    const double width = (end - start) / columns;
    // Columns of four blocks or more come from the blocks; narrower ones
    // from the samples themselves.
    if (width >= 4.0 * PeakSummary::kFirstBlock) FromBlocks(summary, start, width, columns, out);
    else FromSamples(samples, summary.Frames(), start, width, columns, out);
    return true;
}

std::string PeaksToBase64(const Peak* peaks, size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    bytes.reserve(count * 4);
    for (size_t i = 0; i < count; ++i) {
        for (int16_t v : {peaks[i].min, peaks[i].max}) {
            const auto u = static_cast<uint16_t>(v);
            bytes.push_back(static_cast<uint8_t>(u & 0xff));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        text += kAlphabet[n >> 18];
        text += kAlphabet[(n >> 12) & 63];
        text += kAlphabet[(n >> 6) & 63];
        text += kAlphabet[n & 63];
    }
    if (const size_t rest = bytes.size() - i) {
        uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        text += kAlphabet[n >> 18];
        text += kAlphabet[(n >> 12) & 63];
        text += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace velmora
