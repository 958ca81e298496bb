#include "jobs/tool_commands.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace velmora {

std::string ToolPath(const std::string& programFolder, const char* name) {
    return programFolder + "/res/" + name;
}

std::string FileArgument(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return "./" + path;
}

namespace {

// What ffmpeg may open for a song: local files only, and only through the
// demuxers of the formats the program takes (MP3, WMA, AAC, M4A/MP4 with AAC
// or ALAC, OGG with Vorbis or Opus, WAV, FLAC, AIFF).  A playlist or concat
// list saved under a song's name would otherwise make ffmpeg read other
// files or addresses in its place.
void AppendRestrictedInput(ArgVector& argv, const std::string& src) {
    argv.insert(argv.end(), {"-protocol_whitelist", "file",
                             "-format_whitelist", "mp3,asf,aac,mov,ogg,wav,flac,aiff",
                             "-i", FileArgument(src)});
}

// The working WAV's samples: the first audio stream, mono 16-bit 11025 Hz,
// through `filter` when given, as `format` ("wav", or "s16le" for the bare
// samples).  The WAV carries no tags, chapters or encoder name, so the
// "data" chunk follows the 16-byte "fmt " chunk as the renderer needs.
void AppendWorkingWavOutput(ArgVector& argv, const char* format, const std::string& filter,
                            const std::string& out) {
    argv.insert(argv.end(), {"-map", "0:a:0", "-map_metadata", "-1", "-map_chapters", "-1"});
    if (!filter.empty()) argv.insert(argv.end(), {"-af", filter});
    argv.insert(argv.end(), {"-acodec", "pcm_s16le", "-ar", "11025", "-ac", "1", "-f", format,
                             "-fflags", "+bitexact", "-flags:a", "+bitexact", "-y", FileArgument(out)});
}

}  // namespace

ArgVector TranscodeCommand(const std::string& programFolder, const std::string& src,
                           const std::string& mp3, const std::string& wav) {
    // Each output takes the source's first audio stream, whatever comes
    // first in the file (a video, a cover picture).  "-ab" takes bit/s: 64k
    // is the 64 kbit/s the MP3 is meant to have.
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostats", "-progress", "pipe:1"};
    AppendRestrictedInput(argv, src);
    if (!mp3.empty()) {
        argv.insert(argv.end(), {"-map", "0:a:0",
                                 "-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3", "-y", FileArgument(mp3)});
    }
    AppendWorkingWavOutput(argv, "wav", {}, wav);
    return argv;
}

ArgVector StretchCommand(const std::string& programFolder, const std::string& src, int startCs, int lengthCs,
                         const std::string& wav) {
    auto seconds = [](int cs) { return std::to_string(cs / 100) + "." + std::to_string(cs % 100 / 10) +
                                       std::to_string(cs % 10); };
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostats", "-ss", seconds(std::max(0, startCs)),
                   "-t", seconds(std::max(1, lengthCs))};
    AppendRestrictedInput(argv, src);
    AppendWorkingWavOutput(argv, "wav", {}, wav);
    return argv;
}

ArgVector FirstHalfCommand(const std::string& programFolder, const std::string& src, int64_t splitSeconds,
                           int sourceRate, const std::string& wav) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostats", "-progress", "pipe:1"};
    AppendRestrictedInput(argv, src);
    // Decoded a little past the split and resampled, then cut at the split
    // in the WAV's own samples: its last samples are resampled from the
    // same neighbours a single run sees.
    const int64_t lead = int64_t{kHalfLeadSeconds} * sourceRate;
    AppendWorkingWavOutput(argv, "wav",
                           "atrim=end_sample=" + std::to_string(splitSeconds * sourceRate + lead) +
                               ",aresample=11025,atrim=end_sample=" + std::to_string(splitSeconds * 11025),
                           wav);
    return argv;
}

ArgVector SecondHalfCommand(const std::string& programFolder, const std::string& src, const Mp3CutStart& lead,
                            const std::string& pcm) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostats", "-progress", "pipe:1",
                   "-protocol_whitelist", "file", "-format_whitelist", "mp3",
                   "-skip_initial_bytes", std::to_string(lead.offset), "-f", "mp3", "-i", FileArgument(src)};
    // From the lead-in's first sample, to the song's end as a reading from
    // its start ends; the lead-in's resampled second is then dropped.
    std::string filter = "atrim=start_sample=" + std::to_string(lead.dropSamples);
    if (lead.endSample >= 0) filter += ":end_sample=" + std::to_string(lead.endSample);
    filter += ",asetpts=PTS-STARTPTS,aresample=11025,atrim=start_sample=" +
              std::to_string(int64_t{kHalfLeadSeconds} * 11025) + ",asetpts=PTS-STARTPTS";
    AppendWorkingWavOutput(argv, "s16le", filter, pcm);
    return argv;
}

ArgVector WaveformCommand(const std::string& programFolder, const std::string& wav) {
    return {ToolPath(programFolder, "ondula"), FileArgument(wav)};
}

std::string WaveformImagePath(const std::string& wav, int zoom) {
    return wav.substr(0, WaveNameKept(wav.size())) + kWaveNameJoin + std::to_string(zoom) + kWaveNameExtension;
}

namespace {

void AppendEncoderArgs(ArgVector& argv, const RingtoneFormat& format) {
    for (const char* const* a = format.encoderArgs; *a; ++a) argv.emplace_back(*a);
}

// What follows the inputs of a cut: the encoder, the length, the filter,
// the title and the output.
void AppendCutOutput(ArgVector& argv, const std::string& out, const std::string& durationText,
                     const std::string& filter, const RingtoneFormat& format, const std::string& title) {
    AppendEncoderArgs(argv, format);
    argv.insert(argv.end(), {"-t", durationText});
    if (!filter.empty()) argv.insert(argv.end(), {"-af", filter});
    // The file's tag, and the audio stream's, which some containers (OGG)
    // carry the tags in and which would otherwise keep the song's title.
    if (!title.empty()) argv.insert(argv.end(), {"-metadata", "title=" + title, "-metadata:s:a:0", "title=" + title});
    argv.insert(argv.end(), {"-y", FileArgument(out)});
}

}  // namespace

ArgVector RingtoneCommand(const std::string& programFolder, const std::string& src,
                          const std::string& out, const std::string& startText,
                          const std::string& durationText, const std::string& filter,
                          const RingtoneFormat& format, const std::string& title) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostats", "-progress", "pipe:1", "-ss", startText};
    AppendRestrictedInput(argv, src);
    argv.insert(argv.end(), {"-map", "0:a:0"});
    AppendCutOutput(argv, out, durationText, filter, format, title);
    return argv;
}

namespace {

// The MP3 song read from the frame `start` names, as the first input.
void AppendInputFrom(ArgVector& argv, const std::string& src, const Mp3CutStart& start) {
    argv.insert(argv.end(), {"-protocol_whitelist", "file", "-format_whitelist", "mp3", "-skip_initial_bytes",
                             std::to_string(start.offset), "-f", "mp3", "-i", FileArgument(src)});
}

// The filter of a cut read from the frame `start` names: sample counts, so
// that the part starts to the sample; the time line then starts again at 0
// for `filter` (the fades).
std::string TrimFrom(const Mp3CutStart& start, const std::string& filter) {
    std::string trim = "atrim=start_sample=" + std::to_string(start.dropSamples);
    if (start.endSample >= 0) trim += ":end_sample=" + std::to_string(start.endSample);
    trim += ",asetpts=PTS-STARTPTS";
    if (!filter.empty()) trim += "," + filter;
    return trim;
}

}  // namespace

ArgVector RingtoneCommandFrom(const std::string& programFolder, const std::string& src,
                              const std::string& out, const Mp3CutStart& start,
                              const std::string& durationText, const std::string& filter,
                              const RingtoneFormat& format, const std::string& title) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostats", "-progress", "pipe:1"};
    AppendInputFrom(argv, src, start);
    AppendRestrictedInput(argv, src);
    argv.insert(argv.end(), {"-map", "0:a:0", "-map_metadata", "1"});
    AppendCutOutput(argv, out, durationText, TrimFrom(start, filter), format, title);
    return argv;
}

ArgVector SourceReportCommand(const std::string& programFolder, const std::string& src) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostdin", "-hide_banner"};
    AppendRestrictedInput(argv, src);
    return argv;
}

std::string TitleFromReport(std::string_view report) {
    // "    title           : Song" under "  Metadata:"; the file's own tags
    // are indented by four blanks, a stream's by six.
    std::string streamTitle;
    bool inInput = false;
    while (!report.empty()) {
        const size_t nl = report.find_first_of("\r\n");
        std::string_view line = report.substr(0, nl);
        report.remove_prefix(nl == std::string_view::npos ? report.size() : nl + 1);
        if (line.substr(0, 6) == "Input ") inInput = true;
        if (line.substr(0, 7) == "Output " ) break;
        if (!inInput) continue;
        const size_t key = line.find_first_not_of(' ');
        if (key == std::string_view::npos || (key != 4 && key != 6)) continue;
        const size_t colon = line.find(':', key);
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(key, colon - key);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name.size() != 5) continue;
        std::string lower(name);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower != "title") continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        if (value.empty()) continue;
        if (key == 4) return std::string(value);
        if (streamTitle.empty()) streamTitle.assign(value);
    }
    return streamTitle;
}

std::string RingtoneTitle(const std::string& songTitle, const std::string& songPath) {
    std::string title = songTitle;
    if (title.empty()) {
        const size_t slash = songPath.find_last_of('/');
        title = songPath.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = title.find_last_of('.');
        if (dot != std::string::npos && dot > 0) title.resize(dot);
    }
    return title.empty() ? std::string() : title + " (ringtone)";
}

namespace {

// Hundredths of a second as seconds for a filter option ("12.34").
std::string FilterSeconds(int64_t cs) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%02" PRId64, cs / 100, cs % 100);
    return buf;
}

}  // namespace

std::string FadeFilter(int32_t startCs, int32_t endCs, int32_t fadeInCs, int32_t fadeOutCs) {
    const int64_t length = std::max<int64_t>(0, int64_t{endCs} - startCs);
    const int64_t in = std::clamp<int64_t>(fadeInCs, 0, length);
    const int64_t out = std::clamp<int64_t>(fadeOutCs, 0, length);
    std::string filter;
    if (in > 0) filter = "afade=t=in:st=0.00:d=" + FilterSeconds(in);
    if (out > 0) {
        if (!filter.empty()) filter += ",";
        filter += "afade=t=out:st=" + FilterSeconds(length - out) + ":d=" + FilterSeconds(out);
    }
    return filter;
}

ArgVector LoudnessMeasureCommand(const std::string& programFolder, const std::string& file) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostdin", "-hide_banner", "-nostats", "-progress", "pipe:1"};
    AppendRestrictedInput(argv, file);
    argv.insert(argv.end(), {"-map", "0:a:0", "-af", kLoudnessMeasureFilter, "-f", "null", "-"});
    return argv;
}

namespace {

// The value of the encoder argument `name` ("-ar") of `format`; empty when
// it has none.
std::string EncoderArg(const RingtoneFormat& format, std::string_view name) {
    for (const char* const* a = format.encoderArgs; *a && a[1]; ++a) {
        if (name == *a) return a[1];
    }
    return {};
}

}  // namespace

ArgVector CutLoudnessMeasureCommand(const std::string& programFolder, const std::string& src,
                                    const Mp3CutStart& from, const std::string& startText,
                                    const std::string& durationText, const std::string& filter,
                                    const RingtoneFormat& format) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostdin", "-hide_banner", "-nostats", "-progress", "pipe:1"};
    std::string chain = filter;
    if (from.found) {
        AppendInputFrom(argv, src, from);
        chain = TrimFrom(from, filter);
    } else {
        argv.insert(argv.end(), {"-ss", startText});
        AppendRestrictedInput(argv, src);
    }
    // The sound the encoder gets: the ringtone's rate and channels, as its
    // output options make ffmpeg convert to.
    std::string convert;
    const std::string rate = EncoderArg(format, "-ar"), channels = EncoderArg(format, "-ac");
    if (!rate.empty()) convert = "sample_rates=" + rate;
    if (channels == "1" || channels == "2") {
        convert += std::string(convert.empty() ? "" : ":") + "channel_layouts=" + (channels == "1" ? "mono" : "stereo");
    }
    if (!convert.empty()) chain += std::string(chain.empty() ? "" : ",") + "aformat=" + convert;
    chain += std::string(chain.empty() ? "" : ",") + kLoudnessMeasureFilter;
    argv.insert(argv.end(), {"-map", "0:a:0", "-t", durationText, "-af", chain, "-f", "null", "-"});
    return argv;
}

std::string WithGain(const std::string& filter, double gainDb) {
    char gain[48];
    std::snprintf(gain, sizeof gain, "volume=%.2fdB", gainDb);
    return filter.empty() ? std::string(gain) : filter + "," + gain;
}

namespace {

// The number after `label` in `text` (blanks may come first).
bool NumberAfter(std::string_view text, std::string_view label, double* value) {
    const size_t at = text.find(label);
    if (at == std::string_view::npos) return false;
    size_t i = text.find_first_not_of(" \t", at + label.size());
    if (i == std::string_view::npos) return false;
    const std::string number(text.substr(i, std::min<size_t>(32, text.size() - i)));
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

}  // namespace

bool ParseLoudness(std::string_view report, double* integrated, double* truePeak) {
    // The meter's summary at the end of its run:
    //   Summary: ... Integrated loudness: I: -23.4 LUFS ... True peak: Peak: -9.1 dBFS
    const size_t summary = report.rfind("Summary:");
    if (summary == std::string_view::npos) return false;
    report.remove_prefix(summary);
    const size_t peak = report.find("True peak:");
    double i = 0, tp = 0;
    if (peak == std::string_view::npos || !NumberAfter(report, "I:", &i) ||
        !NumberAfter(report.substr(peak), "Peak:", &tp)) {
        return false;
    }
    // Nothing above the meter's absolute gate (-70 LUFS), or a silent
    // file's peak of "-inf": nothing to raise.
    if (i <= -70.0) return false;
    *integrated = i;
    *truePeak = tp;
    return true;
}

double LoudnessGain(double integrated, double truePeak) {
    return std::min(kLoudnessTarget - integrated, kPeakCeiling - truePeak);
}

ArgVector LoudnessApplyCommand(const std::string& programFolder, const std::string& in,
                               const std::string& out, double gainDb, const RingtoneFormat& format) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg"), "-nostdin", "-nostats", "-progress", "pipe:1"};
    AppendRestrictedInput(argv, in);
    argv.insert(argv.end(), {"-map", "0:a:0"});
    AppendEncoderArgs(argv, format);
    argv.insert(argv.end(), {"-af", WithGain({}, gainDb), "-y", FileArgument(out)});
    return argv;
}

void ConversionProgress::Feed(std::string_view chunk) {
    // A line longer than any ffmpeg writes is cut rather than held whole.
    constexpr size_t kLongestLine = 4096;
    for (char ch : chunk) {
        if (ch == '\n' || ch == '\r') {
            Line(m_partial);
            m_partial.clear();
        } else if (m_partial.size() < kLongestLine) {
            m_partial.push_back(ch);
        }
    }
}

namespace {

// Digits at `text`'s start as a number (at most 18 of them), and how many
// characters they took.
int64_t LeadingNumber(std::string_view text, size_t* used) {
    int64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && i < 18 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    *used = i;
    return value;
}

// "HH:MM:SS.ff" (any number of fraction digits) in microseconds; -1 when
// `text` does not start with one.
int64_t ClockMicroseconds(std::string_view text) {
    int64_t total = 0;
    for (int field = 0; field < 3; ++field) {
        size_t used = 0;
        const int64_t v = LeadingNumber(text, &used);
        if (used == 0) return -1;
        total = total * 60 + v;
        text.remove_prefix(used);
        if (field < 2) {
            if (text.empty() || text[0] != ':') return -1;
            text.remove_prefix(1);
        }
    }
    int64_t us = total * 1000000;
    if (!text.empty() && text[0] == '.') {
        int64_t scale = 100000;
        for (size_t i = 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
            us += (text[i] - '0') * scale;
        }
    }
    return us;
}

}  // namespace

void ConversionProgress::Line(std::string_view line) {
    constexpr std::string_view kDone = "out_time_us=", kDuration = "Duration: ";
    if (line.substr(0, kDone.size()) == kDone) {
        size_t used = 0;
        const int64_t us = LeadingNumber(line.substr(kDone.size()), &used);
        if (used > 0) m_doneUs = us;
        return;
    }
    // Any other "key=value" line of the progress report.
    const size_t key = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_");
    if (key != std::string_view::npos && key > 0 && line[key] == '=') return;
    const size_t text = line.find_first_not_of(" \t");
    if (text == std::string_view::npos) return;
    m_lastMessage.assign(line);
    if (SaysNoRoom(line)) m_noRoom = true;
    if (SaysWriteFailed(line)) m_writeFailed = true;
    // The source's own line, not a tag whose value happens to say "Duration:".
    if (m_durationUs == 0 && line.substr(text, kDuration.size()) == kDuration) {
        const int64_t us = ClockMicroseconds(line.substr(text + kDuration.size()));
        if (us > 0) m_durationUs = us;
    }
}

int32_t ShareDone(int64_t doneUs, int64_t durationUs) {
    if (durationUs <= 0 || doneUs <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(99, std::min(doneUs, durationUs) * 100 / durationUs));
}

int32_t ConversionProgress::Percent() const { return ShareDone(m_doneUs, m_durationUs); }

namespace {

bool Mentions(std::string_view line, std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) {
        if (line.find(t) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

bool SaysNoRoom(std::string_view line) {
    // The system's own texts for ENOSPC and EDQUOT, and mp3gain's.
    return Mentions(line, {"No space left on device", "Disk quota exceeded", "Not enough temp space"});
}

bool SaysWriteFailed(std::string_view line) {
    return SaysNoRoom(line) ||
           Mentions(line, {"Error writing trailer", "Error closing file", "av_interleaved_write_frame()",
                           "Error muxing a packet", "Error writing output", "Input/output error",
                           "Read-only file system", "File too large"});
}

ArgVector NormalizeCommand(const std::string& programFolder,
                           const std::vector<std::string>& options, const std::string& mp3) {
    ArgVector argv{ToolPath(programFolder, "mp3gain")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(FileArgument(mp3));
    return argv;
}

const std::vector<NormalizeRun>& NormalizeRuns() {
    // Delete stored tag info, apply track gain, then raise by 4 steps.
    static const std::vector<NormalizeRun> runs{
        {{"/s", "d"}, kNormalizeFirstPass, kNormalizeFirstFailed},
        {{"/r"}, kNormalizeSecondPass, kNormalizeSecondFailed},
        {{"/g", "4"}, kNormalizeThirdPass, kNormalizeThirdFailed},
    };
    return runs;
}

std::string TimeText(int64_t c) {
    if (c < 0) {
        // Magnitude of the most negative value would overflow; no count that
        // reaches here comes near it (they are differences of 32-bit values).
        uint64_t m = 0 - static_cast<uint64_t>(c);
        return "-" + TimeText(static_cast<int64_t>(m > INT64_MAX ? INT64_MAX : m));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64 "0",
                  c / 360000, (c % 360000) / 6000, (c % 6000) / 100, c % 100);
    return buf;
}

std::string LastLine(std::string_view text) {
    auto isBlank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;
    size_t begin = text.find_last_of("\r\n", end == 0 ? 0 : end - 1);
    begin = begin == std::string_view::npos || end == 0 ? 0 : begin + 1;
    return std::string(text.substr(begin, end - begin));
}

int32_t ParseSongLength(std::string_view text) {
    size_t i = 0;
    auto isSpace = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
    };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > kLimit - 1 ? kLimit - 1 : value);
}

}  // namespace velmora
