// The jobs with the real ffmpeg, mp3gain and ondula on songs generated here.
#include <algorithm>
#include <cmath>

#include "common/worker.h"
#include "jobs/jobs.h"
#include "tests/jobs/real_tools_support.h"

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

    // Normalize: the loudness changes in place, the length does not.
    const double before = MeanVolume(ring);
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
    ASSERT_EQ(Finish(state->m_norStatus), 100);
    EXPECT_GT(std::fabs(MeanVolume(ring) - before), 1.0);
    EXPECT_NEAR(ProbeAudio(ring).duration, 25.0, 0.1);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);
    EXPECT_EQ(Load(state->m_waveformPid), 0u);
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

TEST_F(RealTools, BreakEndsTheJobButNotFfmpeg) {
    SlowWavSource source(songs / "live.wav");
    const fs::path mp3 = songs / "live.mp3", wav = songs / "live 11k.wav";
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), source.Path(), mp3, wav));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_transcodePid) != 0; }));
    const pid_t ffmpeg = static_cast<pid_t>(Load(state->m_transcodePid));
    Store(state->m_bBreak, true);
    ASSERT_EQ(Finish(state->m_tsStatus), 2);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);
    EndRecordedChildren(*state);  // knows nothing of it any more
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(ProcessRunning(ffmpeg));

    // When its input ends it finishes its files and is reaped, not left a zombie.
    source.Finish();
    EXPECT_TRUE(WaitFor([&] { return ProcessState(ffmpeg) == 0; }));
    ExpectCanonicalWav(wav);
    EXPECT_EQ(ProbeAudio(mp3).codec, "mp3");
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
