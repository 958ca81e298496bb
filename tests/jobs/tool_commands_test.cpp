// Argument vectors, time texts and the song-length parse.
#include "jobs/tool_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <set>
#include <vector>

namespace velmora {
namespace {

// Counts are hundredths of a second, so the third decimal is 0 in each text. Hours have at least
// two digits and never wrap into days: 36000000 gives 100 hours. INT_MAX is 21474836 s and 47
// hundredths: 5965 h take 21474000 s, and the 836 s left are 13 min 56 s. INT_MIN's magnitude is
// one more than an int can hold, so its row fails if the sign is flipped in 32 bits.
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

// The parse skips leading white space, takes one optional sign and then digits up to the first
// other character. Text with no digit right after the sign counts as 0, as an error message does,
// and numbers too large for 32 bits stop at the nearest limit.
TEST(ParseSongLength, Table) {
    struct Case {
        // A std::string and not a char pointer, because one row holds a NUL byte: its length of 5
        // is given so that the 99 after the NUL is really part of the input.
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

// Each path must reach the tool as one vector element, quotes and spaces unchanged. A relative
// path gets "./" in front, so "-out.mp3" can't be read as an option nor "http:x.wav" as a
// protocol; absolute paths stay as they are.
TEST(ToolCommands, PathsAreSingleArgumentsAndRelativeOnesCannotPoseAsOptions) {
    const std::string odd = "/music/my \"best\" song's.mp3";
    ArgVector t = TranscodeCommand("/opt/velmora", odd, "-out.mp3", "http:x.wav");
    // Order matters to ffmpeg: options before "-i" belong to the input, and those after it to the
    // next output named. That is why "-map", "-ar", "-ac" and "-f" appear once for the MP3 and
    // again for the WAV.
    ArgVector expected{"/opt/velmora/res/ffmpeg", "-nostats", "-progress", "pipe:1",
                       "-protocol_whitelist", "file", "-format_whitelist", "mp3,asf,aac,mov,ogg,wav,flac,aiff",
                       "-i", odd,
                       "-map", "0:a:0",
                       "-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3", "-y", "./-out.mp3",
                       "-map", "0:a:0", "-map_metadata", "-1", "-map_chapters", "-1",
                       "-acodec", "pcm_s16le", "-ar", "11025", "-ac", "1", "-f", "wav",
                       "-fflags", "+bitexact", "-flags:a", "+bitexact", "-y", "./http:x.wav"};
    EXPECT_EQ(t, expected);
    // No MP3 path: the same command without the MP3 output.
    ArgVector wavOnly = expected;
    // Elements 10 to 21 are the MP3 output, from its "-map" to "./-out.mp3"; element 22 is the
    // "-map" of the WAV. Adding or removing an argument before or within that range means changing
    // these two indices.
    wavOnly.erase(wavOnly.begin() + 10, wavOnly.begin() + 22);
    EXPECT_EQ(TranscodeCommand("/opt/velmora", odd, "", "http:x.wav"), wavOnly);

    EXPECT_EQ(WaveformCommand("/p", "a b.wav"), (ArgVector{"/p/res/ondula", "./a b.wav"}));
    // The start is sought in the input, before "-i"; the MP3 encoder's
    // arguments are the table's first row.
    const ArgVector head{"/p/res/ffmpeg", "-nostats", "-progress", "pipe:1", "-ss", "00:00:10.000",
                         "-protocol_whitelist", "file", "-format_whitelist", "mp3,asf,aac,mov,ogg,wav,flac,aiff",
                         "-i", "/t/in.mp3", "-map", "0:a:0"};
    // Appends to a copy, so `head` serves both ringtone expectations unchanged.
    auto with = [&](std::initializer_list<std::string> rest) {
        ArgVector v = head;
        v.insert(v.end(), rest);
        return v;
    };
    // Without a filter or title the command has no "-af" and no "-metadata" at all, rather than
    // empty ones. The last time is a length, not an end: it follows "-t" among the output's
    // options.
    EXPECT_EQ(RingtoneCommand("/p", "/t/in.mp3", "/t/o u t.mp3", "00:00:10.000", "00:00:25.000"),
              with({"-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3", "-t", "00:00:25.000", "-y",
                    "/t/o u t.mp3"}));
    // The title is written twice, for the container and for its first audio stream. It stays one
    // argument despite the space and the parentheses.
    EXPECT_EQ(RingtoneCommand("/p", "/t/in.mp3", "/t/o.m4r", "00:00:10.000", "00:00:25.000", "afade=t=in:st=0.00:d=1.00",
                              RingtoneFormatOf("o.m4r"), "Song (ringtone)"),
              with({"-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2", "-f", "ipod", "-t", "00:00:25.000",
                    "-af", "afade=t=in:st=0.00:d=1.00", "-metadata", "title=Song (ringtone)", "-metadata:s:a:0",
                    "title=Song (ringtone)", "-y", "/t/o.m4r"}));
    // An empty path stays empty; "./" would name the current folder instead.
    EXPECT_EQ(FileArgument(""), "");
}

// All four numbers are hundredths of a second, and the filter text has seconds with two decimals.
// A fade-out starts at the segment's length less its own: 1000 to 3500 is 25.00 s, so a fade of
// 2.05 s starts at 22.95. Zero or negative fades add nothing, and an empty segment gets no filter
// whatever the fades ask for.
TEST(FadeFilter, Table) {
    struct Case {
        int32_t start, end, in, out;
        const char* filter;
    } cases[] = {
        {1000, 3500, 0, 0, ""},
        {1000, 3500, -50, 0, ""},
        // On the cut's own time line, which starts with the segment.
        {1000, 3500, 150, 0, "afade=t=in:st=0.00:d=1.50"},
        {1000, 3500, 0, 205, "afade=t=out:st=22.95:d=2.05"},
        {1000, 3500, 100, 300, "afade=t=in:st=0.00:d=1.00,afade=t=out:st=22.00:d=3.00"},
        // Longer than the segment: as long as the segment.
        {0, 500, 900, 900, "afade=t=in:st=0.00:d=5.00,afade=t=out:st=0.00:d=5.00"},
        {700, 700, 100, 100, ""},
        {360000, 361000, 5, 10, "afade=t=in:st=0.00:d=0.05,afade=t=out:st=9.90:d=0.10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FadeFilter(c.start, c.end, c.in, c.out), c.filter) << c.start << " " << c.in << " " << c.out;
    }
}

// ffmpeg's report as it arrives: the "Duration:" of the source among its
// stderr lines, "-progress" blocks on stdout, cut anywhere.
TEST(ConversionProgress, FollowsTheReportInAnyChunking) {
    // The title line holds a "Duration:" of its own, which must not be taken for the source's
    // length of 240.5 s. The time N/A leaves the share at 0; 60.125 s of 240.5 s is 25 percent.
    const std::string report =
        "Input #0, mp3, from 'song.mp3':\n"
        "  Metadata:\n    title           : Duration: 99:00:00.00 (a title)\n"
        "  Duration: 00:04:00.50, start: 0.025057, bitrate: 128 kb/s\n"
        "Output #0, wav, to 'w.rmx':\n"
        "out_time_us=N/A\nprogress=continue\n"
        "bitrate=  176.4kbits/s\nout_time_us=60125000\nout_time=00:01:00.125000\nprogress=continue\n"
        "out_time_us=240500000\nprogress=end\n";
    // The last report reaches the full length, yet the share stops at 99 even after
    // "progress=end".
    const int32_t expected[] = {0, 25, 99};
    // Steps must stay shorter than the 65 bytes between the ends of the two time lines. A longer
    // piece could hold both, and 25 would never be seen.
    for (size_t step : {size_t{1}, size_t{7}, size_t{40}}) {
        ConversionProgress p;
        std::vector<int32_t> seen;
        for (size_t at = 0; at < report.size(); at += step) {
            p.Feed(std::string_view(report).substr(at, step));
            // Records changes only, so the list is the same however many pieces the report is cut
            // into.
            if (seen.empty() || seen.back() != p.Percent()) seen.push_back(p.Percent());
        }
        EXPECT_EQ(seen, std::vector<int32_t>(std::begin(expected), std::end(expected))) << step;
        // The "bitrate=" line comes later but counts as progress, so it must not replace the
        // message.
        EXPECT_EQ(p.LastMessage(), "Output #0, wav, to 'w.rmx':");
    }

    // No length (a stream that does not tell it): no share either.
    ConversionProgress unknown;
    unknown.Feed("  Duration: N/A, bitrate: N/A\nout_time_us=5000000\n");
    EXPECT_EQ(unknown.Percent(), 0);
    // The reason of a failure is the last line that is no progress line.
    ConversionProgress failed;
    // A carriage return ends a line too, or the error text would be lost in the time line before
    // it. The negative time must not make a negative share.
    failed.Feed("  Duration: 00:00:10.00, start\nout_time_us=-40000\r"
                "song.mp3: Invalid data found when processing input\nprogress=end\n");
    EXPECT_EQ(failed.Percent(), 0);
    EXPECT_EQ(failed.LastMessage(), "song.mp3: Invalid data found when processing input");
}

// Both "\r" and "\n" end a line, and empty lines are passed over. This way a status line that a
// tool keeps overwriting yields its latest state, and "\r\n" leaves no stray "\r" in the result.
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

// Only the extension is replaced, by a dash, the number and ".jpg". The "-1" that belongs to the
// song's name stays, hence "song-1-1.jpg".
TEST(ToolCommands, WaveformImagesAreNamedAfterTheWav) {
    EXPECT_EQ(WaveformImagePath("/t/song-1.rmx", 1), "/t/song-1-1.jpg");
    EXPECT_EQ(WaveformImagePath("/t/a b.wav", 7), "/t/a b-7.jpg");
}

TEST(ToolCommands, NormalizeRunsInOrder) {
    const auto& runs = NormalizeRuns();
    // An assertion that stops the test, since the lines below index three runs.
    ASSERT_EQ(runs.size(), 3u);
    // Options with a value, such as "/s d" and "/g 4", must arrive as two arguments, with the file
    // last.
    EXPECT_EQ(NormalizeCommand("/p", runs[0].options, "/r/x.mp3"),
              (ArgVector{"/p/res/mp3gain", "/s", "d", "/r/x.mp3"}));
    EXPECT_EQ(NormalizeCommand("/p", runs[1].options, "/r/x.mp3"),
              (ArgVector{"/p/res/mp3gain", "/r", "/r/x.mp3"}));
    EXPECT_EQ(NormalizeCommand("/p", runs[2].options, "/r/x.mp3"),
              (ArgVector{"/p/res/mp3gain", "/g", "4", "/r/x.mp3"}));
    EXPECT_EQ(runs[0].running, 10);
    EXPECT_EQ(runs[1].running, 30);
    EXPECT_EQ(runs[2].running, 80);
    // Each run has a failure value of its own, so the value alone tells which run failed.
    EXPECT_EQ(runs[0].failed, 201);
    EXPECT_EQ(runs[1].failed, 202);
    EXPECT_EQ(runs[2].failed, 203);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(RingtoneFormats, TheTableAndTheRowOfAName) {
    // The first row is MP3 with the encoder arguments the cut always had.
    std::vector<std::string> mp3;
    // The argument list ends with a null pointer, and this loop relies on it; a row without one
    // would be read past its end.
    for (const char* const* a = kRingtoneFormats[0].encoderArgs; *a; ++a) mp3.emplace_back(*a);
    EXPECT_EQ(mp3, (std::vector<std::string>{"-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3"}));
    EXPECT_EQ(kRingtoneFormats[0].loudness, LoudnessMethod::Mp3gain);
    std::set<std::string> ids, extensions;
    for (const RingtoneFormat& f : kRingtoneFormats) {
        // insert() reports false for a value already present, so a repeated id or extension fails
        // here.
        EXPECT_TRUE(ids.insert(f.id).second) << f.id;
        EXPECT_TRUE(extensions.insert(f.extension).second) << f.extension;
        EXPECT_EQ(std::string(".") + f.id, f.extension);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(f.mime).rfind("audio/", 0), 0u) << f.mime;
        // Each names its container, so the working name's extension never
        // decides it.
        std::vector<std::string> args;
        for (const char* const* a = f.encoderArgs; *a; ++a) args.emplace_back(*a);
        // Stops the test before size() - 2 could wrap around for a shorter list.
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(args[args.size() - 2], "-f") << f.id;
    }
    // Only the last extension counts, in any letter case and as a whole: "a.ogg.rtn" and "a.m4"
    // match no row, and "ogg" without a dot is a bare name.
    struct Case {
        const char* path;
        const char* id;
    } cases[] = {
        {"/m/a - ringtone 0.10-0.35.mp3", "mp3"}, {"/m/a.MP3", "mp3"}, {"/m/a.m4r", "m4r"},
        {"/m/a.M4R", "m4r"}, {"b.ogg", "ogg"}, {"/m/c.Ogg", "ogg"},
        // Names the table does not know are made as MP3, as always.
        {"/m/a.wav", "mp3"}, {"/m/a", "mp3"}, {"", "mp3"}, {"ogg", "mp3"}, {"/m/a.ogg.rtn", "mp3"},
        {"/m/a.m4", "mp3"},
    };
    // Compares the characters; a plain equality on two char pointers would compare addresses.
    for (const Case& c : cases) EXPECT_STREQ(RingtoneFormatOf(c.path).id, c.id) << c.path;
}

TEST(RingtoneTitle, FromTheSongsTagOrItsName) {
    // Two titles: the file's own comes first and must win over the stream's. Its value contains a
    // colon, so only the first colon on the line separates key from value.
    const std::string mp3Report =
        "Input #0, mp3, from '/m/song.mp3':\n"
        "  Metadata:\n"
        "    artist          : Someone\n"
        "    title           : Blue: a song\n"
        "  Duration: 00:03:30.00, start: 0.025057, bitrate: 128 kb/s\n"
        "  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\n"
        "    Metadata:\n"
        "      title           : stream title\n";
    // Here the tags sit under the stream, with keys in capitals and a "\r" at the line's end that
    // must not reach the title.
    const std::string oggReport =
        "Input #0, ogg, from '/m/song.ogg':\n"
        "  Duration: 00:03:30.00, start: 0.000000, bitrate: 112 kb/s\n"
        "  Stream #0:0: Audio: vorbis, 44100 Hz, stereo, fltp, 112 kb/s\n"
        "    Metadata:\n"
        "      TITLE           : Green\r\n"
        "      ARTIST          : Someone\n";
    // "subtitle" ends in "title", so the key has to be compared whole.
    const std::string untitled =
        "Input #0, wav, from '/m/track.wav':\n"
        "  Metadata:\n"
        "    subtitle        : not this\n"
        "    encoder         : Lavf59\n"
        "  Duration: 00:00:05.00, bitrate: 1411 kb/s\n"
        "At least one output file must be specified\n";
    EXPECT_EQ(TitleFromReport(mp3Report), "Blue: a song");
    EXPECT_EQ(TitleFromReport(oggReport), "Green");
    EXPECT_EQ(TitleFromReport(untitled), "");
    EXPECT_EQ(TitleFromReport(""), "");
    EXPECT_EQ(RingtoneTitle("Blue: a song", "/m/song.mp3"), "Blue: a song (ringtone)");
    // Without a tag the name serves, less its folder and last extension only. A leading dot starts
    // no extension, and with neither tag nor name the title is empty, not a bare " (ringtone)".
    EXPECT_EQ(RingtoneTitle("", "/m/my.song.flac"), "my.song (ringtone)");
    EXPECT_EQ(RingtoneTitle("", "track"), "track (ringtone)");
    EXPECT_EQ(RingtoneTitle("", ".hidden"), ".hidden (ringtone)");
    EXPECT_EQ(RingtoneTitle("", ""), "");
}

TEST(Loudness, MeasuredAndTheGainThatEvensItOut) {
    // The meter's summary, after the title tag of a song that reads like one.
    auto summary = [](const char* integrated, const char* peak) {
        // The first line imitates the summary's labels with 0.0 values, and "Threshold:" occurs
        // twice further on. The parse must still return the two measured numbers.
        return std::string("    title           : I: 0.0 LUFS Peak: 0.0\n[Parsed_ebur128_0 @ 0x55] Summary:\n\n"
                           "  Integrated loudness:\n    I:         ") +
               integrated +
               " LUFS\n    Threshold: -33.6 LUFS\n\n  Loudness range:\n    LRA:         1.2 LU\n"
               "    Threshold: -43.4 LUFS\n    LRA low:   -24.0 LUFS\n    LRA high:  -22.8 LUFS\n\n"
               "  True peak:\n    Peak:      " +
               peak + " dBFS\n";
    };
    double i = 0, tp = 0;
    ASSERT_TRUE(ParseLoudness(summary("-23.4", "-9.1"), &i, &tp));
    EXPECT_DOUBLE_EQ(i, -23.4);
    EXPECT_DOUBLE_EQ(tp, -9.1);
    // Silence, sound below the meter's gate, no summary at all.
    EXPECT_FALSE(ParseLoudness(summary("-70.0", "-inf"), &i, &tp));
    // Both values are ordinary numbers here, unlike "-inf", and the measurement is refused all the
    // same.
    EXPECT_FALSE(ParseLoudness(summary("-70.0", "-100.0"), &i, &tp));
    EXPECT_FALSE(ParseLoudness("Error opening input", &i, &tp));
    // Raised to the target, unless the peak would pass the ceiling first.
    EXPECT_DOUBLE_EQ(LoudnessGain(-23.4, -20.0), kLoudnessTarget + 23.4);
    // The same loudness as above with a higher peak: now the room below the ceiling is the smaller
    // gain and decides.
    EXPECT_DOUBLE_EQ(LoudnessGain(-23.4, -9.1), kPeakCeiling + 9.1);
    // Written as the smaller of both limits, so this line holds whichever of them the constants
    // make decisive; the two above depend on which one wins.
    EXPECT_DOUBLE_EQ(LoudnessGain(-5.0, -0.5), std::min(kLoudnessTarget + 5.0, kPeakCeiling + 0.5));
}

}  // namespace
}  // namespace velmora
