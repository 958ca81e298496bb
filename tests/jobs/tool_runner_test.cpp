// The tool runner and the ending of recorded children, with small shell
// scripts standing in for the tools.
#include "jobs/tool_runner.h"

#include <sys/wait.h>

#include "jobs/child_registry.h"
#include "jobs/jobs.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/process.h"

namespace velmora {
namespace {

using namespace velmora::testing;

struct Runner : ::testing::Test {
    TestProgramFolder dir;
    std::atomic<bool> breakFlag{false};
    std::atomic<uint32_t> pidSlot{0};

    std::string Tool(const std::string& body) {
        dir.WriteTool("tool", body);
        return (dir.Res() / "tool").string();
    }
};

TEST_F(Runner, ExitCodesDecideTheOutcomeWhateverThePrintedText) {
    struct Case {
        const char* body;
        int code;
    } cases[] = {
        {"echo 'Error: everything failed' >&2\nexit 0\n", 0},
        {"echo fine\nexit 3\n", 3},
        {"kill -9 $$\n", 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool({Tool(c.body)}, &pidSlot, breakFlag);
        EXPECT_EQ(r.outcome, ToolOutcome::Ended) << c.body;
        EXPECT_EQ(r.exitCode, c.code) << c.body;
        EXPECT_EQ(r.Succeeded(), c.code == 0);
        EXPECT_EQ(pidSlot.load(), 0u);
    }
}

TEST_F(Runner, NotStartedLeavesThePidSlotAlone) {
    pidSlot = 4242;
    WriteFile(dir.Res() / "plain", "not a program");
    for (std::string path : {(dir.Res() / "missing").string(), (dir.Res() / "plain").string()}) {
        ToolResult r = RunTool({path}, &pidSlot, breakFlag);
        EXPECT_EQ(r.outcome, ToolOutcome::NotStarted) << path;
        EXPECT_FALSE(r.Succeeded());
        EXPECT_EQ(pidSlot.load(), 4242u);
    }
}

TEST_F(Runner, ArgumentsArriveWholeAndTheChildSeesOnlyItsOwnDescriptors) {
    // Prints, in one write, each argument on its own line, then its open
    // descriptors, then what standard input holds (nothing: end of file).
    std::string tool = Tool(
        "out=$(for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n"
        "ls /proc/self/fd | sort -n | tr '\\n' ' '; echo\n"
        "cat; echo end)\n"
        "printf '%s\\n' \"$out\"\n");
    std::string out;
    ToolResult r = RunTool({tool, "a b", "say \"hi\"", "it's", ""}, nullptr, breakFlag,
                           ToolOutput::KeepLastChunk, &out);
    EXPECT_TRUE(r.Succeeded());
    // 3 is the folder that ls holds open while it lists it.
    EXPECT_EQ(out, "<a b>\n<say \"hi\">\n<it's>\n<>\n0 1 2 3 \nend\n");
}

TEST_F(Runner, KeepsOnlyTheLastNonEmptyChunk) {
    // 1300 bytes in one write arrive as 512 + 512 + 276, the last kept.
    std::string tool = Tool("head -c 1300 /dev/zero | tr '\\0' x\n");
    std::string out = "stale";
    EXPECT_TRUE(RunTool({tool}, nullptr, breakFlag, ToolOutput::KeepLastChunk, &out).Succeeded());
    EXPECT_EQ(out.size(), 1300u % 512u);

    out = "stale";
    EXPECT_TRUE(RunTool({Tool("exit 0\n")}, nullptr, breakFlag, ToolOutput::KeepLastChunk, &out)
                    .Succeeded());
    EXPECT_EQ(out, "stale");  // no output: nothing replaces it
}

TEST_F(Runner, PidSlotHoldsTheChildWhileItRunsAndIsNotTakenFromALaterRun) {
    std::string tool = Tool("echo started\nwhile [ ! -e \"$1\" ]; do sleep 0.01; done\n");
    std::string gate = (dir.Work() / "gate").string();
    std::thread t([&] { EXPECT_TRUE(RunTool({tool, gate}, &pidSlot, breakFlag).Succeeded()); });
    ASSERT_TRUE(WaitFor([&] { return pidSlot.load() != 0; }));
    pid_t pid = static_cast<pid_t>(pidSlot.load());
    EXPECT_TRUE(ProcessRunning(pid));
    pidSlot = 777777;  // another job recorded its child meanwhile
    WriteFile(gate, "");
    t.join();
    EXPECT_EQ(pidSlot.load(), 777777u);
    EXPECT_EQ(ProcessState(pid), 0) << "reaped";
}

// Whether any process of the group `pgid` still runs (zombies aside).
bool GroupRunning(pid_t pgid) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = ReadFile(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 &&
            pgrp == pgid && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

TEST_F(Runner, BreakEndsTheToolAndWhatItStartedAtOnce) {
    struct Case {
        const char* what;
        const char* body;
    } cases[] = {
        {"a tool that keeps printing", "while :; do echo tick; sleep 0.02; done\n"},
        {"a silent tool waiting on a child of its own", "echo started > \"$1\"\nsleep 300\n"},
        {"a tool that ignores the request to terminate",
         "trap '' TERM\necho started > \"$1\"\nwhile :; do sleep 0.05; done\n"},
        {"a tool whose child holds the output open", "(sleep 300) &\necho started > \"$1\"\nwait\n"},
    };
    const std::string started = (dir.Work() / "started").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(started);
        breakFlag = false;
        std::atomic<bool> returned{false};
        ToolResult r;
        std::thread t([&] {
            r = RunTool({Tool(c.body), started}, &pidSlot, breakFlag);
            returned = true;
        });
        ASSERT_TRUE(WaitFor([&] { return pidSlot.load() != 0; }));
        const pid_t pid = static_cast<pid_t>(pidSlot.load());
        if (std::string(c.body).find("started") != std::string::npos) {
            ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }));
        }
        EXPECT_FALSE(returned.load());
        breakFlag = true;
        ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
        t.join();
        EXPECT_EQ(r.outcome, ToolOutcome::Stopped);
        EXPECT_FALSE(r.Succeeded());
        EXPECT_EQ(pidSlot.load(), 0u);
        EXPECT_EQ(ProcessState(pid), 0) << "ended and reaped before the runner returned";
        EXPECT_TRUE(WaitFor([&] { return !GroupRunning(pid); })) << "a process the tool started runs on";
    }
}

TEST_F(Runner, BreakBeforeTheStartStartsNothing) {
    const fs::path ran = dir.Work() / "ran";
    breakFlag = true;
    ToolResult r = RunTool({Tool("echo > \"$1\"\n"), ran.string()}, &pidSlot, breakFlag);
    EXPECT_EQ(r.outcome, ToolOutcome::Stopped);
    EXPECT_EQ(pidSlot.load(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(ran));
}

TEST_F(Runner, AChildThatKeepsTheOutputOpenIsWaitedForUntilItCloses) {
    // The tool hands its output on to a grandchild that outlives it: the
    // drain ends only when the last writer has gone.
    std::string tool = Tool("(sleep 0.3; echo late) &\necho early\n");
    std::string out;
    EXPECT_TRUE(RunTool({tool}, nullptr, breakFlag, ToolOutput::KeepLastChunk, &out).Succeeded());
    EXPECT_EQ(out, "late\n");
}

// A process of ours that the runner did not start (so not in the registry).
pid_t SpawnSleeper() {
    const pid_t pid = Spawn({{"/bin/sleep", "30"}});
    EXPECT_GT(pid, 0);
    return pid;
}

TEST(EndRecordedChildren, EndsOnlyLiveChildrenOfTheRunner) {
    TestProgramFolder dir;
    dir.WriteTool("tool", "echo up\nexec sleep 30\n");
    JobState state;
    std::atomic<bool> noBreak{false};
    ToolResult r;
    std::thread t([&] { r = RunTool({(dir.Res() / "tool").string()}, &state.m_transcodePid, noBreak); });
    ASSERT_TRUE(WaitFor([&] { return Load(state.m_transcodePid) != 0; }));
    pid_t child = static_cast<pid_t>(Load(state.m_transcodePid));

    // Pids that are not the runner's live children: ourselves, a process we
    // started another way, and one that no longer exists.
    pid_t stranger = SpawnSleeper();
    Store(state.m_waveformPid, static_cast<uint32_t>(getpid()));
    EndRecordedChildren(state);  // ends the tool, spares us
    t.join();
    EXPECT_EQ(r.outcome, ToolOutcome::Ended);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_EQ(ProcessState(child), 0);

    Store(state.m_transcodePid, static_cast<uint32_t>(stranger));
    Store(state.m_waveformPid, static_cast<uint32_t>(child));  // gone: may be reused
    EndRecordedChildren(state);
    EXPECT_TRUE(ProcessRunning(stranger));
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

}  // namespace
}  // namespace velmora
