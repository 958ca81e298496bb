// Songs shaped like the music people have (tags, covers, chapters, odd rates
// and layouts, video first, long and very short, awkward names), each made
// by make_song_corpus.py and taken through the real transcode, waveform and
// ringtone jobs.  The cases are the script's: adding one there adds a test.
#include <algorithm>
#include <cmath>

#include "jobs/jobs.h"
#include "tests/jobs/real_tools_support.h"

namespace velmora {
namespace {

using namespace velmora::testing;

const char* const kScript = VELMORA_SONG_CORPUS_SCRIPT;

struct CorpusCase {
    std::string name, expect;
};
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name << " (" << c.expect << ")"; }

std::vector<CorpusCase> ListCases() {
    int code = -1;
    std::istringstream in(Capture({"python3", kScript, "--list"}, &code));
    std::vector<CorpusCase> cases;
    for (std::string line; std::getline(in, line);) {
        auto tab = line.find('\t');
        if (code == 0 && tab != std::string::npos) cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return cases;
}

// The samples ffmpeg decodes from the song's first audio stream at its own
// rate, and that rate: the song's true length, measured without the jobs.
struct Decoded {
    uint64_t samples = 0;
    int rate = 0;
    double Seconds() const { return rate ? double(samples) / rate : 0; }
};
Decoded DecodeSong(const fs::path& song) {
    Decoded d;
    d.rate = ProbeAudio(song).sampleRate;
    // Hours of samples: counted as they come, never held.
    RunStreaming({{"ffmpeg", "-v", "error", "-i", song.string(), "-map", "0:a:0", "-ac", "1", "-c:a", "pcm_u8",
                   "-f", "u8", "-"}},
                 [&](const char*, size_t n) { d.samples += n; },  // one byte per sample
                 {}, true);
    return d;
}

struct SongCorpus : ::testing::TestWithParam<CorpusCase> {
    TestProgramFolder dir;
    JobStatePtr state = std::make_shared<JobState>();

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "mp3gain", "ondula"}) {
            dir.LinkTool(tool, BuiltProgramFolder() / "res" / tool);
        }
    }
    void TearDown() override { EXPECT_TRUE(WaitForWorkers()); }

    int Finish(const std::atomic<int32_t>& status) {
        EXPECT_TRUE(WaitForWorkers(600));
        return status.load(std::memory_order_acquire);
    }
};

TEST_P(SongCorpus, ThroughTheJobs) {
    const CorpusCase& c = GetParam();
    int code = -1;
    const std::string made = Capture({"python3", kScript, dir.Work().string(), c.name}, &code);
    ASSERT_EQ(code, 0) << "the song could not be made: " << made;
    const fs::path song = made.substr(0, made.find_last_not_of('\n') + 1);
    ASSERT_TRUE(fs::exists(song)) << made;
    SCOPED_TRACE("song: " + song.filename().string());

    // As the page names them: the working MP3 and the WAV in the temp folder.
    const fs::path mp3 = dir.Tmp() / "song-1.mp3", wav = dir.Tmp() / "song-1.rmx";
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), song, mp3, wav));
    if (c.expect == "unreadable") {
        EXPECT_EQ(Finish(state->m_tsStatus), 2) << "a song that cannot be read must fail the transcode";
        return;
    }
    ASSERT_EQ(Finish(state->m_tsStatus), 1) << "the transcode failed (ffmpeg's reason is on standard error)";
    ExpectCanonicalWav(wav);
    const Decoded decoded = DecodeSong(song);
    ASSERT_GT(decoded.rate, 0);
    Probe m = ProbeAudio(mp3);
    EXPECT_EQ(m.codec, "mp3");
    EXPECT_EQ(m.sampleRate, 44100);
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.bitRate, 64000);
    EXPECT_NEAR(m.duration, decoded.Seconds(), 0.1);

    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), wav));
    ASSERT_EQ(Finish(state->m_wfStatus), 1) << "the waveform failed (ondula's reason is on standard error)";
    const int length = Load(state->m_songLength);
    EXPECT_NEAR(length, decoded.Seconds() * 100, 1.0) << "song length against the decoded audio";
    EXPECT_TRUE(IsJpeg(dir.Tmp() / "song-1-1.jpg"));

    if (c.expect == "short") {
        EXPECT_LT(length, 100) << "shorter than the shortest ringtone";
        return;
    }
    ASSERT_EQ(c.expect, "road") << "unknown expectation";

    // Up to 30 s from a quarter in, as the page suggests.
    const int start = length / 4, end = std::min(length, start + 3000);
    const fs::path ringtone = song.parent_path() / "ringtone.mp3";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), mp3, ringtone, start, end));
    ASSERT_EQ(Finish(state->m_rtStatus), 1);
    Probe r = ProbeAudio(ringtone);
    EXPECT_EQ(r.codec, "mp3");
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.channels, 2);
    EXPECT_NEAR(r.duration, (end - start) / 100.0, 0.1);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);
    EXPECT_EQ(Load(state->m_waveformPid), 0u);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongCorpus, ::testing::ValuesIn(ListCases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return info.param.name; });

// Without python3 or with a broken script the corpus would silently be empty.
TEST(SongCorpusScript, ListsItsCases) {
    EXPECT_FALSE(ListCases().empty()) << "python3 " << kScript << " --list gave no cases";
}

}  // namespace
}  // namespace velmora
