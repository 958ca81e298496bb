// The four jobs with small shell scripts as their tools: statuses, the temp
// folder clean-up, the arguments the tools receive, breaks and races.
#include <algorithm>

#include "common/worker.h"
#include "jobs/jobs.h"
#include "jobs/tool_commands.h"
#include "tests/jobs/job_test_support.h"

namespace velmora {
namespace {

using namespace velmora::testing;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FakeTools : ::testing::Test {
    TestProgramFolder dir;
    JobStatePtr state = std::make_shared<JobState>();
    fs::path log = dir.Work() / "log";

    void TearDown() override { EXPECT_TRUE(WaitForWorkers()); }

    std::string Q(const fs::path& p) const { return "'" + p.string() + "'"; }

    // A tool that appends a "==" line, its arguments, a "--" line and the
    // temp folder's listing to the log, then runs `tail`.
    void Tool(const char* name, const std::string& tail = "exit 0\n") {
        dir.WriteTool(name, "{ echo ==; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; ls " +
                                Q(dir.Tmp()) + "; } >> " + Q(log) + "\n" + tail);
    }
    void Touch(const fs::path& p) const { WriteFile(p, "x"); }

    // The log split into runs: each run's arguments and the listing then.
    struct Run {
        std::vector<std::string> args, listing;
    };
    std::vector<Run> Runs() const {
        std::vector<Run> runs;
        bool inArgs = false;
        for (const std::string& l : Lines(ReadFile(log))) {
            if (l == "==") {
                runs.push_back({});
                inArgs = true;
            } else if (l == "--") {
                inArgs = false;
            } else if (!runs.empty()) {
                (inArgs ? runs.back().args : runs.back().listing).push_back(l);
            }
        }
        return runs;
    }
};

TEST_F(FakeTools, TranscodeCleansTheTempFolderBeforeAndAfterItsRun) {
    for (const char* f : {"a.mp3", "B.MP3", "c.Rmx", "d.wav", "E.WAV", "keep.txt", "song.jpg"}) Touch(dir.Tmp() / f);
    fs::create_directory(dir.Tmp() / "sub.wav");
    Touch(dir.Work() / "out.wav");
    Tool("ffmpeg");
    const std::string src = (dir.Work() / "in.ogg").string(), mp3 = (dir.Tmp() / "work.mp3").string(),
                      wav = (dir.Work() / "out.wav").string();
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), src, mp3, wav));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_tsStatus), 1);
    EXPECT_EQ(Load(state->m_transcodePid), 0u);

    auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ArgVector expected = TranscodeCommand(dir.Folder(), src, mp3, wav);
    expected.erase(expected.begin());
    EXPECT_EQ(runs[0].args, expected);
    // While ffmpeg ran: the MP3 and RMX leftovers were gone, the WAVs not yet.
    EXPECT_EQ(runs[0].listing, (std::vector<std::string>{"E.WAV", "d.wav", "keep.txt", "song.jpg", "sub.wav"}));
    // Afterwards the WAVs are gone too; a folder is passed over, and files
    // outside the temp folder are not touched.
    EXPECT_EQ(Listing(dir.Tmp()), (std::vector<std::string>{"keep.txt", "song.jpg", "sub.wav"}));
    EXPECT_TRUE(fs::exists(dir.Work() / "out.wav"));
}

TEST_F(FakeTools, ToolJobsFailWhenTheToolIsMissingOrFails) {
    for (bool present : {false, true}) {
        if (present) Tool("ffmpeg", "exit 1\n");
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), "/x/in.mp3", "/x/o.mp3", "/x/o.wav"));
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), "/x/in.mp3", "/x/r.mp3", 0, 100));
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Load(state->m_tsStatus), 2) << present;
        EXPECT_EQ(Load(state->m_rtStatus), 2) << present;
        EXPECT_EQ(Load(state->m_transcodePid), 0u);
    }
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), "/x/o.wav"));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_wfStatus), 2);
    EXPECT_EQ(Load(state->m_songLength), 0);
}

// The page's handler claims the ringtone's name with an empty file before
// the cut starts: a cut that fails before writing leaves no empty name
// behind, while what a failed tool did write stays.
TEST_F(FakeTools, AFailedCutRemovesOnlyTheEmptyClaimedName) {
    const fs::path out = dir.Work() / "r.mp3";
    for (bool writes : {false, true}) {
        Tool("ffmpeg", writes ? "printf partial > " + Q(out) + "; exit 1\n" : "exit 1\n");
        WriteFile(out, "");
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), "/x/in.mp3", out.string(), 0, 100));
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Load(state->m_rtStatus), 2) << writes;
        EXPECT_EQ(fs::exists(out), writes) << writes;
    }
}

TEST_F(FakeTools, RingtoneSegmentBounds) {
    struct Case {
        int start, end;
        const char* startText;  // nullptr: ffmpeg is not run
        const char* durationText;
        int status;
    } cases[] = {
        {1000, 3500, "00:00:10.000", "00:00:25.000", 1},
        {500, 500, "00:00:05.000", "00:00:00.000", 1},  // ffmpeg decides
        {-100, 500, nullptr, nullptr, 2},
        {1000, 900, nullptr, nullptr, 2},
        {INT32_MIN, INT32_MAX, nullptr, nullptr, 2},
    };
    Tool("ffmpeg");
    for (const Case& c : cases) {
        fs::remove(log);
        Touch(dir.Tmp() / "old.RTN");
        Touch(dir.Tmp() / "song.wav");
        const std::string src = "/songs/my song.mp3", out = (dir.Work() / "ring tone.mp3").string();
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), src, out, c.start, c.end));
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Load(state->m_rtStatus), c.status) << c.start << ".." << c.end;
        auto runs = Runs();
        if (c.startText) {
            ASSERT_EQ(runs.size(), 1u);
            ArgVector expected = RingtoneCommand(dir.Folder(), src, out, c.startText, c.durationText);
            expected.erase(expected.begin());
            EXPECT_EQ(runs[0].args, expected);
            EXPECT_EQ(runs[0].listing, std::vector<std::string>{"song.wav"});
        } else {
            EXPECT_TRUE(runs.empty());
        }
        EXPECT_TRUE(Listing(dir.Tmp()).empty()) << "rtn before, wav after";
    }
}

TEST_F(FakeTools, WaveformTakesTheLengthFromTheLastOutputWhateverTheOutcome) {
    struct Case {
        const char* tail;
        int length, status;
    } cases[] = {
        {"printf 6000\n", 6000, 1},
        {"echo 'Error: Audio format should  be mono'\nexit 1\n", 0, 2},
        {"printf '  4000'\nexit 1\n", 4000, 2},
        {"echo 'no number'\n", 0, 1},
        {"exit 0\n", 0, 1},
    };
    for (const Case& c : cases) {
        fs::remove(log);
        Touch(dir.Tmp() / "old-1.jpg");
        Touch(dir.Tmp() / "OLD-3.JPG");
        Touch(dir.Work() / "song-1.jpg");
        Tool("ondula", c.tail);
        const std::string wav = (dir.Work() / "song.wav").string();
        ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), wav));
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Load(state->m_songLength), c.length) << c.tail;
        EXPECT_EQ(Load(state->m_wfStatus), c.status) << c.tail;
        EXPECT_EQ(Load(state->m_waveformPid), 0u);
        auto runs = Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].args, std::vector<std::string>{wav});
        EXPECT_TRUE(runs[0].listing.empty()) << "earlier images deleted before ondula runs";
        EXPECT_TRUE(fs::exists(dir.Work() / "song-1.jpg"));
    }
}

TEST_F(FakeTools, AFailedToolLeavesItsLastLineOnStandardError) {
    const std::string wav = (dir.Work() / "song.rmx").string();
    struct Case {
        const char* ondula;  // nullptr: there is no renderer
        const char* line;    // expected on standard error; nullptr: nothing
    } cases[] = {
        {"echo 'Error: Cannot find the RIFF chunk'\nprintf 'Error: Audio format should  be mono\\n\\n'\nexit 1\n",
         "velmora: ondula failed on \"%s\" (exit code 1): Error: Audio format should  be mono\n"},
        {nullptr, "velmora: ondula could not be started for \"%s\"\n"},
        {"printf 1234\n", nullptr},
    };
    for (const Case& c : cases) {
        fs::remove(dir.Res() / "ondula");
        if (c.ondula) Tool("ondula", c.ondula);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), wav));
        ASSERT_TRUE(WaitForWorkers());
        const std::string err = ::testing::internal::GetCapturedStderr();
        char expected[512] = "";
        if (c.line) std::snprintf(expected, sizeof expected, c.line, wav.c_str());
        EXPECT_EQ(err, expected);
    }
}

// mp3gain stand-in: logs its arguments, waits for gate.<run number>, and
// fails in run `failAt`.
struct GatedNormalize : FakeTools {
    fs::path calls = dir.Work() / "calls";
    void WriteGatedTool(int failAt, const std::string& then = "exit 0\n") {
        dir.WriteTool("mp3gain", "echo \"$@\" >> " + Q(calls) + "\nn=$(wc -l < " + Q(calls) +
                                     ")\nwhile [ ! -e " + Q(dir.Work()) +
                                     "/gate.$n ]; do echo waiting; sleep 0.005; done\n[ \"$n\" = " +
                                     std::to_string(failAt) + " ] && exit 1\n" + then);
    }
    size_t CallCount() const { return Lines(ReadFile(calls)).size(); }

    // Opens the gates one by one and answers the statuses seen while each
    // run waited, then the final one.
    std::vector<int> Sequence() {
        std::vector<int> seen;
        for (size_t run = 1;; ++run) {
            EXPECT_TRUE(WaitFor([&] { return CallCount() >= run || ActiveJobWorkers() == 0; }));
            if (CallCount() < run) break;
            seen.push_back(Load(state->m_norStatus));
            Touch(dir.Work() / ("gate." + std::to_string(run)));
        }
        EXPECT_TRUE(WaitForWorkers());
        seen.push_back(Load(state->m_norStatus));
        return seen;
    }
};

TEST_F(GatedNormalize, StatusSequences) {
    struct Case {
        int failAt;
        std::vector<int> sequence;
    } cases[] = {
        {0, {10, 30, 80, 100}},
        {1, {10, 201}},
        {2, {10, 30, 202}},
        {3, {10, 30, 80, 203}},
    };
    const std::string mp3 = (dir.Work() / "ring tone.mp3").string();
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(dir.Work())) fs::remove(e.path());
        WriteGatedTool(c.failAt);
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), mp3));
        EXPECT_EQ(Sequence(), c.sequence) << "failing run " << c.failAt;
        std::vector<std::string> expected{"/s d " + mp3, "/r " + mp3, "/g 4 " + mp3};
        expected.resize(c.sequence.size() - 1);
        EXPECT_EQ(Lines(ReadFile(calls)), expected);
    }
}

TEST_F(GatedNormalize, MissingToolFailsTheFirstRun) {
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), "/x/r.mp3"));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_norStatus), 201);
}

TEST_F(GatedNormalize, BreakStopsTheJobAndNoFurtherRunStarts) {
    WriteGatedTool(0);
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), "/x/r.mp3"));
    ASSERT_TRUE(WaitFor([&] { return CallCount() == 1; }));
    Store(state->m_bBreak, true);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_norStatus), 201);
    // The first run was ended with the job (its gate never opened); nothing
    // follows it, even once the gates open.
    Touch(dir.Work() / "gate.1");
    Touch(dir.Work() / "gate.2");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(CallCount(), 1u);
}

TEST_F(GatedNormalize, ALaunchClearsAnEarlierBreak) {
    WriteGatedTool(0);
    for (int run = 1; run <= 3; ++run) Touch(dir.Work() / ("gate." + std::to_string(run)));
    Store(state->m_bBreak, true);
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), "/x/r.mp3"));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_norStatus), 100);
}

TEST_F(FakeTools, LaunchesOfTheSameKindRaceWithoutHarm) {
    const std::string ticks = "for i in 1 2 3 4 5; do echo tick; sleep 0.01; done\n";
    dir.WriteTool("ffmpeg", ticks);
    dir.WriteTool("mp3gain", ticks);
    dir.WriteTool("ondula", ticks + "printf 1234\n");
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), "/x/a.mp3", "/x/a1.mp3", "/x/a.wav"));
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), "/x/b.mp3", "/x/b1.mp3", "/x/b.wav"));
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), "/x/a1.mp3", "/x/r.mp3", 0, 100));
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), "/x/b1.mp3", "/x/r.mp3", 0, 100));
        ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), "/x/a.wav"));
        ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), "/x/b.wav"));
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), "/x/r.mp3"));
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), "/x/r.mp3"));
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Load(state->m_tsStatus), 1);
        EXPECT_EQ(Load(state->m_rtStatus), 1);
        EXPECT_EQ(Load(state->m_wfStatus), 1);
        EXPECT_EQ(Load(state->m_songLength), 1234);
        EXPECT_EQ(Load(state->m_norStatus), 100);
        EXPECT_EQ(Load(state->m_transcodePid), 0u);
        EXPECT_EQ(Load(state->m_waveformPid), 0u);
    }
}

}  // namespace
}  // namespace velmora
