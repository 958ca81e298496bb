// The jobs with the real ffmpeg, mp3gain and ondula on songs generated here.
#include <algorithm>
#include <cmath>
#include <set>

#include "common/worker.h"
#include "jobs/jobs.h"
#include "jobs/wav_decode.h"
#include "tests/jobs/real_tools_support.h"
#include "tests/support/loopback_server.h"

namespace velmora {
namespace {

using namespace velmora::testing;

constexpr double kSongSeconds = 40;

// A program folder of the test's own whose tools are the build's.
struct RealTools : ::testing::Test {
    TestProgramFolder dir;
    JobStatePtr state = std::make_shared<JobState>();
    // Blanks and quotes in every path the tools see.
    fs::path songs = dir.Work() / "my \"songs\" & more";

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "mp3gain", "ondula"}) {
            dir.LinkTool(tool, BuiltProgramFolder() / "res" / tool);
        }
        fs::create_directories(songs);
    }
    void TearDown() override { EXPECT_TRUE(WaitForWorkers()); }

    int Finish(const std::atomic<int32_t>& status) {
        EXPECT_TRUE(WaitForWorkers(120));
        return Load(status);
    }
};

struct Road : RealTools, ::testing::WithParamInterface<const char*> {};

TEST_P(Road, TranscodeWaveformRingtoneNormalize) {
    const fs::path src = songs / (std::string("song 1.") + GetParam());
    GenerateSong(src, kSongSeconds);
    // The generated length, not ffprobe's: for raw AAC it only estimates.
    const double srcSeconds = kSongSeconds;

    // Transcode: a 64 kbit/s stereo MP3 and a canonical mono WAV.
    const fs::path mp3 = dir.Tmp() / "work song.mp3", wav = songs / "work song.wav";
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, mp3, wav));
    ASSERT_EQ(Finish(state->m_tsStatus), 1);
    Probe m = ProbeAudio(mp3);
    EXPECT_EQ(m.codec, "mp3");
    EXPECT_EQ(m.sampleRate, 44100);
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.bitRate, 64000);
    EXPECT_NEAR(m.duration, srcSeconds, 0.1);
    ExpectCanonicalWav(wav);
    EXPECT_NEAR((fs::file_size(wav) - 44) / 22050.0, srcSeconds, 0.1);

#ifdef VELMORA_TEST_HAVE_ONDULA
    // Waveform: the images beside the WAV and the length of the song.
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), wav));
    ASSERT_EQ(Finish(state->m_wfStatus), 1);
    EXPECT_NEAR(Load(state->m_songLength), srcSeconds * 100, 10);
    EXPECT_TRUE(IsJpeg(songs / "work song-1.jpg"));
#endif

    // A ringtone cut from the song itself, fading in over 2 s and out over
    // 3 s: both ends are far quieter than its middle.
    const fs::path faded = songs / "faded.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), src, faded, 1000, 3500, 200, 300));
    ASSERT_EQ(Finish(state->m_rtStatus), 1);
    Probe f = ProbeAudio(faded);
    EXPECT_EQ(f.sampleRate, 44100);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.bitRate, 64000);
    EXPECT_NEAR(f.duration, 25.0, 0.1);
    const double middle = MeanVolumeOf(faded, 5, 15);
    EXPECT_LT(MeanVolumeOf(faded, 0, 0.3), middle - 10);
    EXPECT_LT(MeanVolumeOf(faded, -0.3, 0.3), middle - 10);

    // Ringtone: 10.00 s to 35.00 s of the working MP3.
    const fs::path ring = songs / "ring tone.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), mp3, ring, 1000, 3500));
    ASSERT_EQ(Finish(state->m_rtStatus), 1);
    Probe r = ProbeAudio(ring);
    EXPECT_EQ(r.codec, "mp3");
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.bitRate, 64000);
    EXPECT_NEAR(r.duration, 25.0, 0.1);
    // Without fades the ends sound as loud as the middle.
    EXPECT_GT(MeanVolumeOf(ring, 0, 0.3), MeanVolumeOf(ring, 5, 15) - 6);
    EXPECT_GT(MeanVolumeOf(ring, -0.3, 0.3), MeanVolumeOf(ring, 5, 15) - 6);

    // Normalize: the loudness changes in place, the length does not.
    const double before = MeanVolume(ring);
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
    ASSERT_EQ(Finish(state->m_norStatus), 100);
    EXPECT_GT(std::fabs(MeanVolume(ring) - before), 1.0);
    EXPECT_NEAR(ProbeAudio(ring).duration, 25.0, 0.1);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);
    EXPECT_EQ(Load(state->m_waveformPid), 0u);

    // The WAV alone, as the start page asks for it: the same WAV, no MP3,
    // and the share converted at 100 once it is done.
    const fs::path wavOnly = songs / "wav only.rmx";
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, "", wavOnly));
    ASSERT_EQ(Finish(state->m_tsStatus), 1);
    EXPECT_EQ(Load(state->m_songLength), 100);
    ExpectCanonicalWav(wavOnly);
    EXPECT_TRUE(ReadFile(wavOnly) == ReadFile(wav));
}

INSTANTIATE_TEST_SUITE_P(EachInputFormat, Road,
                         ::testing::Values("mp3", "wma", "aac", "m4a", "mp4", "ogg", "wav"));

TEST_F(RealTools, CorruptOrMissingInputFailsTheTranscode) {
    WriteFile(songs / "broken.mp3", std::string(4096, '\x5a'));
    WriteFile(songs / "empty.wav", "");
    for (const char* name : {"broken.mp3", "empty.wav", "missing.ogg"}) {
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), songs / name, songs / "o.mp3", songs / "o.wav"));
        EXPECT_EQ(Finish(state->m_tsStatus), 2) << name;
    }
}

// Whether a process of ours runs `tool` (zombies aside).
bool ToolRunning(const std::string& tool) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile(e.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
        long ppid = 0;
        std::sscanf(stat.c_str() + close + 3, "%ld", &ppid);
        if (stat.substr(open + 1, close - open - 1) == tool && ppid == getpid() && stat[close + 2] != 'Z')
            return true;
    }
    return false;
}

TEST_F(RealTools, CancelledLongTranscodeLeavesNoFfmpegAndNoWorkingFiles) {
    // An hour of song: a long transcode, as the page names its working files.
    const fs::path src = songs / "long song.wav";
    WriteFile(src, "");
    int code = -1;
    Capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=8000:duration=3600",
             "-c:a", "pcm_u8", src.string()},
            &code);
    ASSERT_EQ(code, 0);
    const fs::path mp3 = dir.Tmp() / "song-1.mp3", wav = dir.Tmp() / "song-1.rmx";
    WriteFile(dir.Tmp() / "song-0-1.jpg", "an earlier run's picture");
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, mp3, wav));
    // While it runs, the song length's field holds the share converted.
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        const int32_t share = Load(state->m_songLength);
        return fs::file_size(wav, ec) > 100000 && !ec && share > 0 && share < 100;
    }));
    const pid_t ffmpeg = static_cast<pid_t>(Load(state->m_transcodePid));
    ASSERT_NE(ffmpeg, 0);
    state->BreakRunning();  // what Cancel does
    ASSERT_EQ(Finish(state->m_tsStatus), 2);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);
    EXPECT_EQ(ProcessState(ffmpeg), 0) << "ffmpeg was ended and reaped with the job";
    EXPECT_FALSE(ToolRunning("ffmpeg"));
    EXPECT_FALSE(fs::exists(mp3));
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_EQ(ReadFile(dir.Tmp() / "song-0-1.jpg"), "an earlier run's picture");
    EXPECT_TRUE(fs::exists(src));
}

// A long MP3 song is decoded in two halves side by side.  Each song here is
// just long enough for that.
constexpr double kHalvesSongSeconds = 620;

void MakeLongMp3(const fs::path& out, const std::vector<std::string>& encoding) {
    std::vector<std::string> a{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5))|0.3*sin(2*PI*554*t):s=44100:d=" +
                                   std::to_string(kHalvesSongSeconds),
                               "-c:a", "libmp3lame"};
    a.insert(a.end(), encoding.begin(), encoding.end());
    a.push_back(out.string());
    int code = -1;
    const std::string text = Capture(a, &code);
    ASSERT_EQ(code, 0) << text;
}

// The working WAV one ffmpeg run makes of `src`, to compare with.
std::string OneRunsWav(const fs::path& src, const fs::path& wav) {
    int code = -1;
    const std::string text =
        Capture({"ffmpeg", "-nostdin", "-v", "error", "-i", src.string(), "-map", "0:a:0", "-map_metadata", "-1",
                 "-map_chapters", "-1", "-acodec", "pcm_s16le", "-ar", "11025", "-ac", "1", "-f", "wav", "-fflags",
                 "+bitexact", "-flags:a", "+bitexact", "-y", wav.string()},
                &code);
    EXPECT_EQ(code, 0) << text;
    return ReadFile(wav);
}

bool WorkingFolderHoldsHalves(const fs::path& tmp) {
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().extension() == ".pcm") return true;
    }
    return false;
}

// The two halves joined are the very WAV a single run writes, to the
// sample and the byte, whatever the MP3's layout; the progress share grows
// with both halves.
TEST_F(RealTools, LongMp3DecodedInHalvesIsTheWavOfOneRun) {
    const struct {
        const char* name;
        std::vector<std::string> encoding;
    } cases[] = {
        {"stereo 128 kbit/s", {"-b:a", "128k"}},
        {"variable bit rate", {"-q:a", "5"}},
        {"mono 22050 Hz", {"-ac", "1", "-ar", "22050", "-b:a", "48k"}},
        {"no info frame", {"-b:a", "96k", "-write_xing", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path src = songs / "long song.mp3", wav = dir.Tmp() / "song-1.rmx";
        MakeLongMp3(src, c.encoding);
        std::vector<int32_t> shares;
        int64_t firstLength = -1;
        bool firstBeforeFfmpeg = false;
        const WavDecode d = DecodeWorkingWav(dir.Folder(), src.string(), wav.string(), &state->m_transcodePid,
                                             state->m_bBreak,
                                             [&](std::string_view chunk, int64_t lengthCs, int32_t percent) {
                                                 if (firstLength < 0) {
                                                     firstLength = lengthCs;
                                                     firstBeforeFfmpeg = chunk.empty();
                                                 }
                                                 if (shares.empty() || shares.back() != percent)
                                                     shares.push_back(percent);
                                             });
        // The length comes from the frames, before ffmpeg has said anything
        // (without an info frame it counts the encoder's delay and padding).
        EXPECT_TRUE(firstBeforeFfmpeg);
        EXPECT_NEAR(double(firstLength), kHalvesSongSeconds * 100, 10);
        EXPECT_TRUE(d.halves);
        EXPECT_TRUE(d.result.Succeeded());
        EXPECT_TRUE(d.whole);
        EXPECT_FALSE(WorkingFolderHoldsHalves(dir.Tmp()));
        ExpectCanonicalWav(wav);
        const std::string one = OneRunsWav(src, dir.Work() / "one.wav");
        const std::string joined = ReadFile(wav);
        ASSERT_EQ(joined.size(), one.size());
        EXPECT_TRUE(joined == one) << "the joined WAV differs from one run's";
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        ASSERT_FALSE(shares.empty());
        EXPECT_GT(shares.back(), 50) << "the second half's share counts";
        fs::remove(wav);
    }
}

// A transcode in halves that is cancelled, whose first run is ended, or
// whose second run fails, fails (or stops) whole: no ffmpeg left, no WAV,
// no second half's samples in the working folder.
TEST_F(RealTools, LongMp3InHalvesStopsAndFailsWhole) {
    const fs::path src = songs / "long song.mp3", wav = dir.Tmp() / "song-1.rmx";
    MakeLongMp3(src, {"-b:a", "128k"});
    const fs::path real = BuiltProgramFolder() / "res" / "ffmpeg";
    for (const char* how : {"cancel", "end the first run", "second run fails"}) {
        SCOPED_TRACE(how);
        fs::remove(dir.Res() / "ffmpeg");
        const bool failSecond = std::string(how) == "second run fails";
        // The second run reads the song from a frame of its own.
        dir.WriteTool("ffmpeg", std::string(failSecond ? "case \"$*\" in *skip_initial_bytes*) "
                                                         "echo 'Invalid data found' >&2; exit 1;; esac\n"
                                                       : "") +
                                    "exec '" + real.string() + "' \"$@\"\n");
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, "", wav));
        if (!failSecond) {
            ASSERT_TRUE(WaitFor([&] {
                std::error_code ec;
                return fs::file_size(wav, ec) > 100000 && !ec && Load(state->m_transcodePid) != 0;
            }));
            if (std::string(how) == "cancel") {
                state->BreakRunning();
            } else {
                EndRecordedChildren(*state);
            }
        }
        ASSERT_EQ(Finish(state->m_tsStatus), 2);
        EXPECT_FALSE(ToolRunning("ffmpeg"));
        EXPECT_FALSE(fs::exists(wav));
        EXPECT_FALSE(WorkingFolderHoldsHalves(dir.Tmp()));
        const std::string cause = state->Failure(JobKind::Transcode);
        if (std::string(how) == "cancel") {
            EXPECT_EQ(cause, "");
        } else {
            EXPECT_NE(cause, "");
        }
        Store(state->m_bBreak, false);
    }
}

// The second half ending last, its progress told only in one burst as it
// exits: the last share reported still counts it.
TEST_F(RealTools, ASecondHalfThatEndsLastCountsInTheLastShare) {
    const fs::path src = songs / "long song.mp3", wav = dir.Tmp() / "song-1.rmx";
    MakeLongMp3(src, {"-b:a", "128k"});
    const fs::path real = BuiltProgramFolder() / "res" / "ffmpeg", held = dir.Work() / "second progress";
    fs::remove(dir.Res() / "ffmpeg");
    dir.WriteTool("ffmpeg", "case \"$*\" in *skip_initial_bytes*)\n"
                            "  sleep 1; '" + real.string() + "' \"$@\" > '" + held.string() + "'; code=$?\n"
                            "  cat '" + held.string() + "'; exit $code;;\nesac\n"
                            "exec '" + real.string() + "' \"$@\"\n");
    int32_t last = -1;
    const WavDecode d = DecodeWorkingWav(dir.Folder(), src.string(), wav.string(), &state->m_transcodePid,
                                         state->m_bBreak,
                                         [&](std::string_view, int64_t, int32_t percent) { last = percent; });
    ASSERT_TRUE(d.halves);
    EXPECT_TRUE(d.whole);
    EXPECT_GE(last, 95) << "the second half's progress was not counted";
}

// The second half's samples go behind the first's and the header counts
// them; a WAV that is not whole is left as it is.
TEST(AppendSamplesToWav, JoinsAndCountsOrLeavesABrokenWavAlone) {
    TempDir tmp("velmora-join");
    const fs::path wav = tmp.path() / "a.wav", pcm = tmp.path() / "b.pcm";
    auto header = [](uint32_t data) {
        std::string h = "RIFF....WAVEfmt ";
        h += std::string("\x10\0\0\0\x01\0\x01\0\x11\x2b\0\0\x22\x56\0\0\x02\0\x10\0", 20);
        h += "data....";
        for (int i = 0; i < 4; ++i) h[4 + i] = char((36 + data) >> (8 * i));
        for (int i = 0; i < 4; ++i) h[40 + i] = char(data >> (8 * i));
        return h;
    };
    WriteFile(wav, header(4) + "abcd");
    WriteFile(pcm, "efghij");
    EXPECT_EQ(AppendSamplesToWav(wav.string(), pcm.string()), 0);
    EXPECT_EQ(ReadFile(wav), header(10) + "abcdefghij");
    // A header still waiting for its sizes: nothing is written.
    const std::string open = header(0) + "abcd";
    WriteFile(wav, open);
    EXPECT_EQ(AppendSamplesToWav(wav.string(), pcm.string()), EINVAL);
    EXPECT_EQ(ReadFile(wav), open);
}

TEST_F(RealTools, CancelledRingtoneLeavesNoHalfWrittenRingtone) {
    SlowWavSource source(songs / "live.wav");
    const fs::path ring = songs / "ring tone.mp3";
    WriteFile(songs / "earlier ring tone.mp3", "kept");
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), source.Path(), ring, 0, 6000));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_transcodePid) != 0; }));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ring))) << "something is at the name before the cut is whole";
    state->BreakRunning();
    ASSERT_EQ(Finish(state->m_rtStatus), 2);
    EXPECT_FALSE(fs::exists(ring));
    EXPECT_EQ(ReadFile(songs / "earlier ring tone.mp3"), "kept");
    EXPECT_FALSE(ToolRunning("ffmpeg"));

    // A ringtone of the same name is never replaced: the launch refuses
    // the name and starts nothing.
    WriteFile(ring, "an earlier ringtone");
    ASSERT_FALSE(LaunchRingtone(state, dir.Folder(), source.Path(), ring, 0, 6000));
    EXPECT_EQ(Load(state->m_rtStatus), 0);
    EXPECT_EQ(ReadFile(ring), "an earlier ringtone");
}

TEST_F(RealTools, EndingTheRecordedChildStopsFfmpegAndFailsTheJob) {
    SlowWavSource source(songs / "live.wav");
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), source.Path(), songs / "o.mp3", songs / "o.wav"));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_transcodePid) != 0; }));
    const pid_t ffmpeg = static_cast<pid_t>(Load(state->m_transcodePid));
    EndRecordedChildren(*state);
    EXPECT_EQ(Finish(state->m_tsStatus), 2);
    EXPECT_EQ(ProcessState(ffmpeg), 0);
}

// Files that only pose as songs: a playlist or a concat list saved as
// ".mp3" that names another song on the disc, or an address.  ffmpeg would
// read what they name in their place; the jobs must not let it.
TEST_F(RealTools, CraftedListsCannotMakeFfmpegReadOtherFiles) {
    velmora::testing::LoopbackServer server;
    const fs::path other = songs / "other.mp3";
    GenerateSong(other, 5);
    const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:5,\n";
    struct Case {
        const char* name;
        std::string text;
        bool plainFfmpegReadsIt;  // without the jobs' limits
    } cases[] = {
        {"playlist naming a local file.mp3", hls + other.string() + "\n#EXT-X-ENDLIST\n", true},
        {"playlist naming an address.mp3", hls + server.Url("/song.mp3") + "\n#EXT-X-ENDLIST\n", false},
        {"concat list.mp3", "ffconcat version 1.0\nfile other.mp3\n", true},
        {"concat list naming an address.mp3", "ffconcat version 1.0\nfile " + server.Url("/x.mp3") + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path crafted = songs / c.name;
        WriteFile(crafted, c.text);
        if (c.plainFfmpegReadsIt) {
            int code = -1;
            Capture({"ffmpeg", "-v", "error", "-y", "-i", crafted.string(), "-f", "mp3",
                     (songs / "plain.mp3").string()}, &code);
            ASSERT_EQ(code, 0) << "the crafted file is no threat to a plain ffmpeg run";
        }
        const fs::path mp3 = songs / "work.mp3", wav = songs / "work.rmx", ring = songs / "ring.mp3";
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), crafted, mp3, wav));
        EXPECT_EQ(Finish(state->m_tsStatus), 2);
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), crafted, ring, 0, 300));
        EXPECT_EQ(Finish(state->m_rtStatus), 2);
        for (const fs::path& out : {mp3, wav, ring}) {
            std::error_code ec;
            EXPECT_FALSE(fs::file_size(out, ec) > 0 && !ec) << out << " has what another file holds";
        }
    }
    EXPECT_EQ(server.Connections(), 0) << "ffmpeg reached out to an address";
}

TEST_F(RealTools, TwoTranscodesRace) {
    const fs::path src = songs / "song.ogg";
    GenerateSong(src, kSongSeconds);
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, songs / "a.mp3", songs / "a.wav"));
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, songs / "b.mp3", songs / "b.wav"));
    ASSERT_EQ(Finish(state->m_tsStatus), 1);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);
    for (const char* name : {"a", "b"}) {
        EXPECT_EQ(ProbeAudio(songs / (std::string(name) + ".mp3")).bitRate, 64000);
        ExpectCanonicalWav(songs / (std::string(name) + ".wav"));
    }
}

// A cut launched while a ringtone's loudness is evened out, in each format:
// the cut's clean-up of the working folder leaves the other job's private
// copy alone, and both jobs end well.  The tools start a little late, so
// that the cut starts while the copy is worked on.
TEST_F(RealTools, ACutDuringANormalizeLeavesItsFilesAlone) {
    for (const char* tool : {"ffmpeg", "mp3gain"}) {
        fs::remove(dir.Res() / tool);
        dir.WriteTool(tool, "sleep 0.3\nexec '" + (BuiltProgramFolder() / "res" / tool).string() + "' \"$@\"\n");
    }
    const fs::path song = songs / "song.mp3";
    GenerateSong(song, 20);
    auto copyInWork = [&] {
        for (const auto& e : fs::directory_iterator(dir.Tmp()))
            if (e.path().filename().string().rfind("level-", 0) == 0) return true;
        return false;
    };
    for (const char* ext : {".mp3", ".m4r", ".ogg"}) {
        SCOPED_TRACE(ext);
        const fs::path ring = songs / (std::string("ring") + ext), other = songs / (std::string("other") + ext);
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 0, 1000));
        ASSERT_EQ(Finish(state->m_rtStatus), 1);
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
        ASSERT_TRUE(WaitFor(copyInWork));
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, other, 0, 800));
        EXPECT_EQ(Finish(state->m_norStatus), 100) << state->Failure(JobKind::Normalize);
        EXPECT_EQ(Load(state->m_rtStatus), 1);
        EXPECT_FALSE(copyInWork()) << "the evening out left its copy";
    }
}

// ffmpeg counted: each run adds a line to `calls` before the real tool runs.
struct CountedFfmpeg : RealTools {
    fs::path calls = dir.Work() / "ffmpeg calls";
    void SetUp() override {
        RealTools::SetUp();
        fs::remove(dir.Res() / "ffmpeg");
        dir.WriteTool("ffmpeg", "echo run >> '" + calls.string() + "'\nexec '" +
                                    (BuiltProgramFolder() / "res" / "ffmpeg").string() + "' \"$@\"\n");
    }
    size_t Calls() const {
        const std::string text = ReadFile(calls);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // The working folder holds only `names` (the head start's own file is gone).
    void ExpectTmpHolds(const std::set<std::string>& names) {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(dir.Tmp())) found.insert(e.path().filename().string());
        EXPECT_EQ(found, names);
    }
};

// The song given on the command line is decoded before the page asks; the
// page's transcode of it, whether it comes while that runs or after it
// ended, takes the run over: one ffmpeg run, the WAV at the page's name, the
// statuses as a transcode of its own would give them.
TEST_F(CountedFfmpeg, TheSameSongsTranscodeTakesTheHeadStartOver) {
    const fs::path src = songs / "song.ogg";
    GenerateSong(src, kSongSeconds);
    for (const bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "launched at once" : "launched once it ended");
        fs::remove(calls);
        const fs::path wav = dir.Tmp() / (std::string("song-") + (whileRunning ? "1" : "2") + ".rmx");
        ASSERT_TRUE(StartTranscodeHeadStart(state, dir.Folder(), src.string()));
        if (!whileRunning) {
            ASSERT_TRUE(WaitForWorkers(120));
        }
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, "", wav));
        ASSERT_EQ(Finish(state->m_tsStatus), 1);
        EXPECT_EQ(Load(state->m_songLength), 100);
        EXPECT_EQ(Load(state->m_transcodePid), 0u);
        EXPECT_EQ(Calls(), 1u);
        ExpectCanonicalWav(wav);
        EXPECT_NEAR(ProbeAudio(wav).duration, kSongSeconds, 0.1);
        ExpectTmpHolds({wav.filename().string()});
        fs::remove(wav);
        // Offered once: the next launch runs on its own.
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, "", wav));
        ASSERT_EQ(Finish(state->m_tsStatus), 1);
        EXPECT_EQ(Calls(), 2u);
        fs::remove(wav);
    }
}

// The title the transcode read names the song's ringtones: a cut after it
// runs ffmpeg once.  A song changed since is read again for its new title,
// which is then kept.
TEST_F(CountedFfmpeg, TheCutTakesTheTitleTheTranscodeRead) {
    const fs::path plain = songs / "plain.mp3", song = songs / "song.mp3", ring = songs / "ring.mp3";
    GenerateSong(plain, 12);
    auto tag = [&](const std::string& title) {
        int code = -1;
        const std::string text = Capture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", plain.string(), "-c",
                                          "copy", "-metadata", "title=" + title, (songs / "t.mp3").string()},
                                         &code);
        ASSERT_EQ(code, 0) << text;
        fs::rename(songs / "t.mp3", song);
    };
    auto cut = [&](size_t runs, const std::string& title) {
        fs::remove(calls);
        fs::remove(ring);
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 100, 600));
        ASSERT_EQ(Finish(state->m_rtStatus), 1);
        EXPECT_EQ(Calls(), runs);
        EXPECT_EQ(Capture({"ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of",
                           "default=nw=1:nk=1", ring.string()}),
                  title + "\n");
    };
    tag("First Title");
    const fs::path wav = dir.Tmp() / "song-1.rmx";
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), song, "", wav));
    ASSERT_EQ(Finish(state->m_tsStatus), 1);
    cut(1, "First Title (ringtone)");
    tag("Second Title");
    cut(2, "Second Title (ringtone)");
    cut(1, "Second Title (ringtone)");
}

// A transcode of anything else stops the head start and leaves nothing of
// it; Cancel on a taken-over run ends its ffmpeg and leaves no WAV.
TEST_F(CountedFfmpeg, AnotherTranscodeStopsTheHeadStartAndCancelEndsATakenOverOne) {
    const fs::path other = songs / "other.ogg";
    GenerateSong(other, 5);
    {
        SlowWavSource source(songs / "live.wav");
        ASSERT_TRUE(StartTranscodeHeadStart(state, dir.Folder(), source.Path().string()));
        // The pid is known as soon as the wrapper is spawned; the count only
        // once it has run.
        ASSERT_TRUE(WaitFor([&] { return Load(state->m_transcodePid) != 0 && Calls() == 1; }));
        const pid_t headStart = static_cast<pid_t>(Load(state->m_transcodePid));
        const fs::path wav = dir.Tmp() / "song-1.rmx";
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), other, "", wav));
        ASSERT_EQ(Finish(state->m_tsStatus), 1);
        EXPECT_EQ(ProcessState(headStart), 0) << "the head start's ffmpeg was ended";
        EXPECT_EQ(Calls(), 2u);
        ExpectCanonicalWav(wav);
        ExpectTmpHolds({"song-1.rmx"});
        fs::remove(wav);
    }
    SlowWavSource source(songs / "live2.wav");
    ASSERT_TRUE(StartTranscodeHeadStart(state, dir.Folder(), source.Path().string()));
    const fs::path wav = dir.Tmp() / "song-2.rmx";
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), source.Path(), "", wav));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_transcodePid) != 0 && Calls() == 3; }));
    state->BreakRunning();  // what Cancel does
    ASSERT_EQ(Finish(state->m_tsStatus), 2);
    EXPECT_FALSE(ToolRunning("ffmpeg"));
    EXPECT_EQ(Calls(), 3u);
    EXPECT_EQ(state->Failure(JobKind::Transcode), "");
    ExpectTmpHolds({});
}

// mp3gain behind a gate: the test sees each run's status before letting the
// run through, and run `failAt` fails without touching the file.
struct GatedMp3gain : RealTools {
    fs::path calls = dir.Work() / "calls";
    void SetUp() override {
        RealTools::SetUp();
        fs::remove(dir.Res() / "mp3gain");
    }
    void WriteGate(int failAt) {
        const std::string w = dir.Work().string();
        dir.WriteTool("mp3gain", "echo run >> '" + calls.string() + "'\nn=$(wc -l < '" + calls.string() +
                                     "')\nwhile [ ! -e '" + w + "'/gate.$n ]; do sleep 0.005; done\n" +
                                     "[ \"$n\" = " + std::to_string(failAt) + " ] && exit 1\nexec '" +
                                     (BuiltProgramFolder() / "res" / "mp3gain").string() + "' \"$@\"\n");
    }
    size_t Calls() const {
        std::string text = ReadFile(calls);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(GatedMp3gain, StatusSequencesAndTheFileAsTheLastGoodRunLeftIt) {
    struct Case {
        int failAt;
        std::vector<int> sequence;
    } cases[] = {
        {0, {10, 30, 80, 100}},
        {2, {10, 30, 202}},
    };
    const fs::path song = songs / "ring tone.mp3";
    GenerateSong(song, 25);
    const std::string original = ReadFile(song);
    const std::vector<std::vector<std::string>> runs{{"/s", "d"}, {"/r"}, {"/g", "4"}};
    for (const Case& c : cases) {
        WriteFile(song, original);
        for (int g = 1; g <= 3; ++g) fs::remove(dir.Work() / ("gate." + std::to_string(g)));
        fs::remove(calls);
        WriteGate(c.failAt);
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), song));
        std::vector<int> seen;
        for (size_t run = 1; run <= 3; ++run) {
            ASSERT_TRUE(WaitFor([&] { return Calls() >= run || ActiveJobWorkers() == 0; }));
            if (Calls() < run) break;
            seen.push_back(Load(state->m_norStatus));
            WriteFile(dir.Work() / ("gate." + std::to_string(run)), "");
        }
        seen.push_back(Finish(state->m_norStatus));
        EXPECT_EQ(seen, c.sequence);

        // The same good runs made directly on a copy give the same bytes.
        const fs::path copy = songs / "copy.mp3";
        WriteFile(copy, original);
        const size_t good = c.failAt ? size_t(c.failAt - 1) : runs.size();
        for (size_t i = 0; i < good; ++i) {
            std::vector<std::string> a{(BuiltProgramFolder() / "res" / "mp3gain").string()};
            a.insert(a.end(), runs[i].begin(), runs[i].end());
            a.push_back(copy.string());
            int code = -1;
            Capture(a, &code);
            ASSERT_EQ(code, 0);
        }
        EXPECT_TRUE(ReadFile(song) == ReadFile(copy)) << "failing run " << c.failAt;
        if (c.failAt == 0) {
            EXPECT_FALSE(ReadFile(song) == original);
        }
    }
}

}  // namespace
}  // namespace velmora
