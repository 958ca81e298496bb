// The stretch decoded ahead, with the real ffmpeg: its peaks are those of
// the same stretch of the working WAV the transcode makes, frame for frame
// (the song is a WAV, which ffmpeg seeks in exactly), but for its first and
// last hundredths, where the resampler starts without the samples before
// them and ends without those after;
// a break leaves no stretch and no scratch file; a song that is no regular
// file starts nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "jobs/jobs.h"
#include "jobs/peak_store.h"
#include "jobs/stream_stretch.h"
#include "tests/jobs/real_tools_support.h"

namespace velmora::testing {
namespace {

struct StretchAhead : ::testing::Test {
    TestProgramFolder dir;
    JobStatePtr state = std::make_shared<JobState>();
    std::shared_ptr<PeakStore> store = std::make_shared<PeakStore>();
    fs::path song = dir.Work() / "a song.wav";
    fs::path whole = dir.Work() / "whole.rmx";

    void SetUp() override {
        dir.LinkTool("ffmpeg", BuiltProgramFolder() / "res" / "ffmpeg");
        GenerateSong(song, 60);
        ASSERT_TRUE(LaunchTranscode(state, dir.Folder(), song.string(), "", whole.string()));
        ASSERT_TRUE(WaitForWorkers(120));
        ASSERT_EQ(Load(state->m_tsStatus), kJobOk);
    }
    void TearDown() override { EXPECT_TRUE(WaitForWorkers(60)); }

    // The working WAV as it is while the transcode has written its first
    // `seconds` only.
    fs::path Growing(double seconds) {
        const std::string bytes = ReadFile(whole);
        const fs::path path = dir.Work() / "growing.rmx";
        std::ofstream(path, std::ios::binary) << bytes.substr(0, 44 + static_cast<size_t>(seconds * 11025) * 2);
        return path;
    }

    std::vector<std::string> Scratch() const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.Tmp())) left.push_back(e.path().filename().string());
        return left;
    }
};

TEST_F(StretchAhead, AnswersAsTheWholeWavDoes) {
    const fs::path growing = Growing(10);
    ASSERT_TRUE(LaunchStretchDecode(state, store, dir.Folder(), song.string(), growing.string(), 3000, 4500));
    ASSERT_TRUE(WaitForWorkers(60));
    const PeakStore::Progress p = store->Follow(growing.string());
    ASSERT_TRUE(p.stretch);
    EXPECT_NEAR(p.decodedCs, 1000, 0.01);
    EXPECT_NEAR(p.stretchStartCs, 3000, 0.01);
    EXPECT_NEAR(p.stretchEndCs, 4500, 0.01);
    PeakStore reference;
    for (auto [from, to, columns] : {std::tuple{"3002", "4498", 1496}, {"3100.5", "3112", 700}, {"3002", "4498", 4}}) {
        SCOPED_TRACE(from);
        const std::string got = store->Answer(growing.string(), from, to, columns);
        const std::string want = reference.Answer(whole.string(), from, to, columns);
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        EXPECT_EQ(got, want) << "first difference at column " << at * 3 / 16 << " of " << columns;
    }
    EXPECT_EQ(Scratch(), std::vector<std::string>{}) << "the scratch file was left";
}

TEST_F(StretchAhead, ABreakLeavesNoStretchAndNoFile) {
    const fs::path growing = Growing(10);
    ASSERT_TRUE(LaunchStretchDecode(state, store, dir.Folder(), song.string(), growing.string(), 3000, 4500));
    state->BreakRunning();  // the page's Cancel, as the decode starts
    ASSERT_TRUE(WaitForWorkers(60));
    EXPECT_FALSE(store->Follow(growing.string()).stretch);
    EXPECT_EQ(Scratch(), std::vector<std::string>{});
    // Bad stretches start nothing.
    EXPECT_FALSE(LaunchStretchDecode(state, store, dir.Folder(), song.string(), growing.string(), 4500, 3000));
    EXPECT_FALSE(LaunchStretchDecode(state, store, dir.Folder(), song.string(), growing.string(), -5, 300));
    // So do songs that are no file to seek in, the named pipe among them
    // (which ffmpeg would wait on, and which the transcode may be reading).
    const fs::path pipe = dir.Work() / "pipe.mp3";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& odd : {pipe.string(), dir.Work().string(), std::string("/dev/zero")})
        EXPECT_FALSE(LaunchStretchDecode(state, store, dir.Folder(), odd, growing.string(), 3000, 4500)) << odd;
    state->BreakRunning();  // ends whatever they started all the same
}

}  // namespace
}  // namespace velmora::testing
