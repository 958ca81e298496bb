#include "jobs/tool_commands.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace velmora {

std::string ToolPath(const std::string& programFolder, const char* name) {
    return programFolder + "/res/" + name;
}

std::string FileArgument(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return "./" + path;
}

ArgVector TranscodeCommand(const std::string& programFolder, const std::string& src,
                           const std::string& mp3, const std::string& wav) {
    // "-ab" takes bit/s: 64k is the 64 kbit/s the MP3 is meant to have.
    // "-fflags +bitexact" keeps ffmpeg from adding a LIST chunk to the WAV,
    // so the "data" chunk follows the 16-byte "fmt " chunk as ondula needs.
    // ffmpeg ignores the trailing "-map" pair (it only warns), so each output
    // gets the source's audio stream even when a video stream comes first.
    return {ToolPath(programFolder, "ffmpeg"),
            "-i", FileArgument(src),
            "-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3", "-y", FileArgument(mp3),
            "-acodec", "pcm_s16le", "-ar", "11025", "-ac", "1", "-f", "wav",
            "-fflags", "+bitexact", "-y", FileArgument(wav),
            "-map", "0:0", "-map", "0:0"};
}

ArgVector WaveformCommand(const std::string& programFolder, const std::string& wav) {
    return {ToolPath(programFolder, "ondula"), FileArgument(wav)};
}

ArgVector RingtoneCommand(const std::string& programFolder, const std::string& src,
                          const std::string& out, const std::string& startText,
                          const std::string& durationText) {
    return {ToolPath(programFolder, "ffmpeg"),
            "-i", FileArgument(src),
            "-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3",
            "-ss", startText, "-t", durationText, "-y", FileArgument(out)};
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
        {{"/s", "d"}, 10, 201},
        {{"/r"}, 30, 202},
        {{"/g", "4"}, 80, 203},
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
