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
    // The stand-in writes no WAV: the transcode fails, and what was there
    // before it ran stays.
    EXPECT_EQ(Load(state->m_tsStatus), 2);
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
        // A missing ffmpeg is named as such; "/x" holds no song, and no
        // folder to cut into.
        EXPECT_EQ(state->Failure(JobKind::Transcode),
                  present ? "song-missing:::/x/in.mp3" : "tool-missing:::" + (dir.Res() / "ffmpeg").string());
        EXPECT_EQ(state->Failure(JobKind::Ringtone), "cannot-write:::/x");
    }
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), "/x/o.wav"));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_wfStatus), 2);
    EXPECT_EQ(Load(state->m_songLength), 0);
}

// The launch claims the ringtone's name without writing it; the cut is made
// in the working folder.  A cut that fails, whether ffmpeg wrote nothing,
// wrote part of it, or the part was refused, leaves neither the claimed
// name nor its working file behind, and the name can be cut into again.
TEST_F(FakeTools, AFailedCutLeavesNoClaimedNameBehind) {
    const fs::path out = dir.Work() / "r.mp3";
    WriteFile(dir.Work() / "song.mp3", "a song ffmpeg cannot read");
    struct {
        const char* what;
        std::string ffmpeg;
        int start, end;
        const char* cause;
    } cases[] = {
        {"writes nothing", "exit 1\n", 0, 100, "unreadable"},
        {"writes part, then fails", "for a; do last=$a; done; printf partial > \"$last\"; exit 1\n", 0, 100,
         "unreadable"},
        {"writes garbage and exits 0", "for a; do last=$a; done; printf garbage > \"$last\"\n", 0, 100,
         "incomplete"},
        {"the part ends before it starts", "exit 0\n", 900, 500, "bad-part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tool("ffmpeg", c.ffmpeg);
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), (dir.Work() / "song.mp3").string(), out.string(),
                                   c.start, c.end));
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Load(state->m_rtStatus), 2);
        EXPECT_FALSE(fs::exists(fs::symlink_status(out)));
        EXPECT_TRUE(Listing(dir.Tmp()).empty());
        const std::string failure = state->Failure(JobKind::Ringtone);
        EXPECT_EQ(failure.substr(0, failure.find(":::")), c.cause) << failure;
    }
}

// Every launch sets the status to 0 first, a refused name included: a page
// never reads the last cut's outcome as that of a cut that did not start.
TEST_F(FakeTools, ARefusedNameStillResetsTheStatus) {
    const fs::path taken = dir.Work() / "taken.mp3";
    WriteFile(taken, "someone's file");
    Store(state->m_rtStatus, 1);
    state->SetFailure(JobKind::Ringtone, "no-room:::/somewhere");
    EXPECT_FALSE(LaunchRingtone(state, dir.Folder(), "/x/in.mp3", taken.string(), 0, 100));
    EXPECT_EQ(Load(state->m_rtStatus), 0);
    EXPECT_EQ(state->Failure(JobKind::Ringtone), "");
    EXPECT_EQ(ReadFile(taken), "someone's file");
    // A dangling link is a taken name too.
    fs::create_symlink(dir.Work() / "nowhere", dir.Work() / "link.mp3");
    EXPECT_FALSE(LaunchRingtone(state, dir.Folder(), "/x/in.mp3", (dir.Work() / "link.mp3").string(), 0, 100));
    EXPECT_FALSE(fs::exists(dir.Work() / "nowhere"));
}

TEST_F(FakeTools, RingtoneSegmentBounds) {
    struct Case {
        int start, end;
        const char* startText;  // nullptr: ffmpeg is not run
        const char* durationText;
        int status;
    } cases[] = {
        // The stand-in writes no MP3: every cut fails, after ffmpeg's run
        // or without one.
        {1000, 3500, "00:00:10.000", "00:00:25.000", 2},
        {500, 500, "00:00:05.000", "00:00:00.000", 2},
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
            // ffmpeg writes into a file of the working folder, never at the
            // page's name.
            ASSERT_FALSE(runs[0].args.empty());
            const fs::path made = runs[0].args.back();
            EXPECT_EQ(made.parent_path(), dir.Tmp());
            EXPECT_EQ(made.extension(), ".rtn");
            // The song is no file to look into: its title is its name's.
            ArgVector expected = RingtoneCommand(dir.Folder(), src, made.string(), c.startText, c.durationText, "",
                                                 kRingtoneFormats[0], "my song (ringtone)");
            expected.erase(expected.begin());
            EXPECT_EQ(runs[0].args, expected);
            EXPECT_EQ(runs[0].listing, (std::vector<std::string>{made.filename().string(), "song.wav"}));
        } else {
            EXPECT_TRUE(runs.empty());
        }
        EXPECT_TRUE(Listing(dir.Tmp()).empty()) << "rtn before, wav after";
        EXPECT_FALSE(fs::exists(out)) << "no claimed name is left";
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
         "velmora: the waveform was not drawn: ondula failed on \"%s\" (exit code 1): Error: Audio format should  be "
         "mono\n"},
        {nullptr, "velmora: the waveform was not drawn: ondula could not be started for \"%s\"\n"},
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
        WriteFile(mp3, "the ringtone");
        WriteGatedTool(c.failAt);
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), mp3));
        EXPECT_EQ(Sequence(), c.sequence) << "failing run " << c.failAt;
        // mp3gain works on a copy in the working folder, never on the
        // page's file, which a failed job leaves as it was.
        const auto lines = Lines(ReadFile(calls));
        ASSERT_EQ(lines.size(), c.sequence.size() - 1);
        const std::vector<std::string> options{"/s d ", "/r ", "/g 4 "};
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].substr(0, options[i].size()), options[i]);
            const fs::path copy = lines[i].substr(options[i].size());
            EXPECT_EQ(copy.parent_path(), dir.Tmp());
        }
        EXPECT_EQ(ReadFile(mp3), "the ringtone");
        EXPECT_TRUE(Listing(dir.Tmp()).empty()) << "the copy is gone";
    }
}

TEST_F(GatedNormalize, MissingToolOrFileFailsTheFirstRun) {
    const fs::path mp3 = dir.Work() / "r.mp3";
    WriteFile(mp3, "x");
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), mp3.string()));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_norStatus), 201);
    EXPECT_EQ(state->Failure(JobKind::Normalize), "tool-missing:::" + (dir.Res() / "mp3gain").string());
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), "/x/r.mp3"));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_norStatus), 201);
    EXPECT_EQ(state->Failure(JobKind::Normalize), "song-missing:::/x/r.mp3");
}

TEST_F(GatedNormalize, BreakStopsTheJobAndNoFurtherRunStarts) {
    WriteGatedTool(0);
    WriteFile(dir.Work() / "r.mp3", "x");
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), (dir.Work() / "r.mp3").string()));
    ASSERT_TRUE(WaitFor([&] { return CallCount() == 1; }));
    state->BreakRunning();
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
    state->BreakRunning();
    WriteFile(dir.Work() / "r.mp3", "x");
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), (dir.Work() / "r.mp3").string()));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_norStatus), 100);
}

// Each launch owns its status: a waveform job launched first but ending
// last (its ondula waits on a gate) writes neither the status nor the
// length of the launch that came after it; and a break reaches the job that
// runs when it comes even when a launch follows at once and clears the
// shared flag.
TEST_F(FakeTools, AnOlderLaunchThatEndsLastWritesNothingTheNewerOneOwns) {
    const fs::path gate = dir.Work() / "gate";
    dir.WriteTool("ondula", "case \"$1\" in *slow*) while [ ! -e " + Q(gate) +
                                " ]; do sleep 0.01; done; printf 9999; exit 1;; esac\nprintf 4321\n");
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), (dir.Work() / "slow.wav").string()));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_waveformPid) != 0u; }));
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), (dir.Work() / "quick.wav").string()));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_wfStatus) != 0; }));
    EXPECT_EQ(Load(state->m_wfStatus), 1);
    Touch(gate);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_wfStatus), 1) << "the older launch's failure took the newer one's place";
    EXPECT_EQ(Load(state->m_songLength), 4321);
    EXPECT_EQ(state->Failure(JobKind::Waveform), "");

    fs::remove(gate);
    ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), (dir.Work() / "slow.wav").string()));
    ASSERT_TRUE(WaitFor([&] { return Load(state->m_waveformPid) != 0u; }));
    state->BreakRunning();
    ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), "/x/a.mp3", "", (dir.Tmp() / "a.rmx").string()));
    // Broken although the launch after the break cleared the shared flag:
    // the gate never opens, so only the break can end it.
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Load(state->m_wfStatus), 2);
}

TEST_F(FakeTools, LaunchesOfTheSameKindRaceWithoutHarm) {
    const std::string ticks = "for i in 1 2 3 4 5; do echo tick; sleep 0.01; done\n";
    dir.WriteTool("ffmpeg", ticks);
    dir.WriteTool("mp3gain", ticks);
    dir.WriteTool("ondula", ticks + "printf 1234\n");
    const std::string ring = (dir.Work() / "r.mp3").string();
    WriteFile(ring, "x");
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), "/x/a.mp3", "/x/a1.mp3", "/x/a.wav"));
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), "/x/b.mp3", "/x/b1.mp3", "/x/b.wav"));
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), "/x/a1.mp3", "/x/r.mp3", 0, 100));
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), "/x/b1.mp3", "/x/r.mp3", 0, 100));
        ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), "/x/a.wav"));
        ASSERT_TRUE(LaunchWaveforms(state, dir.Folder(), "/x/b.wav"));
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
        ASSERT_TRUE(WaitForWorkers());
        // The stand-ins write no files: the transcode and the cut fail.
        EXPECT_EQ(Load(state->m_tsStatus), 2);
        EXPECT_EQ(Load(state->m_rtStatus), 2);
        EXPECT_EQ(Load(state->m_wfStatus), 1);
        EXPECT_EQ(Load(state->m_songLength), 1234);
        // Of two normalizes of one file, the second to finish may find the
        // file replaced by the first and leave it alone.
        const int32_t nor = Load(state->m_norStatus);
        EXPECT_TRUE(nor == 100 || nor == 203) << nor;
        EXPECT_EQ(ReadFile(ring), "x");
        EXPECT_EQ(Load(state->m_transcodePid), 0u);
        EXPECT_EQ(Load(state->m_waveformPid), 0u);
    }
}

}  // namespace
}  // namespace velmora
