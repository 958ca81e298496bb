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

namespace {

// What ffmpeg may open for a song: local files only, and only through the
// demuxers of the formats the program takes (MP3, WMA, AAC, M4A/MP4, OGG,
// WAV).  A playlist or concat list saved under a song's name would
// otherwise make ffmpeg read other files or addresses in its place.
void AppendRestrictedInput(ArgVector& argv, const std::string& src) {
    argv.insert(argv.end(), {"-protocol_whitelist", "file",
                             "-format_whitelist", "mp3,asf,aac,mov,ogg,wav",
                             "-i", FileArgument(src)});
}

}  // namespace

ArgVector TranscodeCommand(const std::string& programFolder, const std::string& src,
                           const std::string& mp3, const std::string& wav) {
    // Each output takes the source's first audio stream, whatever comes
    // first in the file (a video, a cover picture).  "-ab" takes bit/s: 64k
    // is the 64 kbit/s the MP3 is meant to have.  The WAV carries no tags,
    // chapters or encoder name, so the "data" chunk follows the 16-byte
    // "fmt " chunk as the renderer needs.
    ArgVector argv{ToolPath(programFolder, "ffmpeg")};
    AppendRestrictedInput(argv, src);
    argv.insert(argv.end(), {"-map", "0:a:0",
                             "-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3", "-y", FileArgument(mp3),
                             "-map", "0:a:0", "-map_metadata", "-1", "-map_chapters", "-1",
                             "-acodec", "pcm_s16le", "-ar", "11025", "-ac", "1", "-f", "wav",
                             "-fflags", "+bitexact", "-flags:a", "+bitexact", "-y", FileArgument(wav)});
    return argv;
}

ArgVector WaveformCommand(const std::string& programFolder, const std::string& wav) {
    return {ToolPath(programFolder, "ondula"), FileArgument(wav)};
}

std::string WaveformImagePath(const std::string& wav, int zoom) {
    const size_t kept = wav.size() >= 4 ? wav.size() - 4 : 0;
    return wav.substr(0, kept) + "-" + std::to_string(zoom) + ".jpg";
}

ArgVector RingtoneCommand(const std::string& programFolder, const std::string& src,
                          const std::string& out, const std::string& startText,
                          const std::string& durationText) {
    ArgVector argv{ToolPath(programFolder, "ffmpeg")};
    AppendRestrictedInput(argv, src);
    argv.insert(argv.end(), {"-map", "0:a:0", "-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3",
                             "-ss", startText, "-t", durationText, "-y", FileArgument(out)});
    return argv;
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
