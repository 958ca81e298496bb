// Argument vectors, time texts and the song-length parse.
#include "jobs/tool_commands.h"

#include <gtest/gtest.h>

#include <climits>

namespace velmora {
namespace {

TEST(TimeText, Table) {
    struct Case {
        int64_t cs;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {754, "00:00:07.540"},
        {1000, "00:00:10.000"},
        {2500, "00:00:25.000"},
        {3500, "00:00:35.000"},
        {6000, "00:01:00.000"},
        {359999, "00:59:59.990"},
        {360000, "01:00:00.000"},
        {3600000, "10:00:00.000"},
        {36000000, "100:00:00.000"},
        {int64_t{INT_MAX}, "5965:13:56.470"},
        // Negative counts: a sign before the text of the magnitude.
        {-1, "-00:00:00.010"},
        {-754, "-00:00:07.540"},
        {int64_t{INT_MIN}, "-5965:13:56.480"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeText(c.cs), c.text) << c.cs;
}

TEST(ParseSongLength, Table) {
    struct Case {
        std::string text;
        int32_t value;
    } cases[] = {
        {"6000", 6000},
        {"4000", 4000},
        {"", 0},
        {"Error: Audio format should  be mono\n", 0},
        {"  \t\n42", 42},
        {"+17abc", 17},
        {"-5", -5},
        {"12 34", 12},
        {"- 5", 0},
        {"+-5", 0},
        {std::string("77\0" "99", 5), 77},
        {"99999999999999", INT32_MAX},
        {"-99999999999999", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSongLength(c.text), c.value) << c.text;
}

TEST(ToolCommands, PathsAreSingleArgumentsAndRelativeOnesCannotPoseAsOptions) {
    const std::string odd = "/music/my \"best\" song's.mp3";
    ArgVector t = TranscodeCommand("/opt/velmora", odd, "-out.mp3", "http:x.wav");
    ArgVector expected{"/opt/velmora/res/ffmpeg",
                       "-protocol_whitelist", "file", "-format_whitelist", "mp3,asf,aac,mov,ogg,wav",
                       "-i", odd,
                       "-map", "0:a:0",
                       "-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3", "-y", "./-out.mp3",
                       "-map", "0:a:0", "-map_metadata", "-1", "-map_chapters", "-1",
                       "-acodec", "pcm_s16le", "-ar", "11025", "-ac", "1", "-f", "wav",
                       "-fflags", "+bitexact", "-flags:a", "+bitexact", "-y", "./http:x.wav"};
    EXPECT_EQ(t, expected);

    EXPECT_EQ(WaveformCommand("/p", "a b.wav"), (ArgVector{"/p/res/ondula", "./a b.wav"}));
    EXPECT_EQ(RingtoneCommand("/p", "/t/in.mp3", "/t/o u t.mp3", "00:00:10.000", "00:00:25.000"),
              (ArgVector{"/p/res/ffmpeg", "-protocol_whitelist", "file", "-format_whitelist",
                         "mp3,asf,aac,mov,ogg,wav", "-i", "/t/in.mp3", "-map", "0:a:0", "-ab", "64k",
                         "-ar", "44100", "-ac", "2", "-f", "mp3", "-ss", "00:00:10.000", "-t",
                         "00:00:25.000", "-y", "/t/o u t.mp3"}));
    EXPECT_EQ(FileArgument(""), "");
}

TEST(LastLine, Table) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"", ""},
        {"\n\n", ""},
        {"one line", "one line"},
        {"first\nlast\n\n", "last"},
        {"size=1kB time=00:00:01\rsize=2kB time=00:00:02\r", "size=2kB time=00:00:02"},
        {"x\r\nsong.mp3: Invalid data found when processing input\r\n", "song.mp3: Invalid data found when processing input"},
    };
    for (const Case& c : cases) EXPECT_EQ(LastLine(c.text), c.line) << c.text;
}

TEST(ToolCommands, WaveformImagesAreNamedAfterTheWav) {
    EXPECT_EQ(WaveformImagePath("/t/song-1.rmx", 1), "/t/song-1-1.jpg");
    EXPECT_EQ(WaveformImagePath("/t/a b.wav", 7), "/t/a b-7.jpg");
}

TEST(ToolCommands, NormalizeRunsInOrder) {
    const auto& runs = NormalizeRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(NormalizeCommand("/p", runs[0].options, "/r/x.mp3"),
              (ArgVector{"/p/res/mp3gain", "/s", "d", "/r/x.mp3"}));
    EXPECT_EQ(NormalizeCommand("/p", runs[1].options, "/r/x.mp3"),
              (ArgVector{"/p/res/mp3gain", "/r", "/r/x.mp3"}));
    EXPECT_EQ(NormalizeCommand("/p", runs[2].options, "/r/x.mp3"),
              (ArgVector{"/p/res/mp3gain", "/g", "4", "/r/x.mp3"}));
    EXPECT_EQ(runs[0].running, 10);
    EXPECT_EQ(runs[1].running, 30);
    EXPECT_EQ(runs[2].running, 80);
    EXPECT_EQ(runs[0].failed, 201);
    EXPECT_EQ(runs[1].failed, 202);
    EXPECT_EQ(runs[2].failed, 203);
}

}  // namespace
}  // namespace velmora
