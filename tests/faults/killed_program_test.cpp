// The program killed (SIGKILL: no clean-up of any kind) while a job writes
// its file and the settings store is being written: every setting written
// before is there and whole, the setting being rewritten holds one whole
// value, and the files that were there before are untouched.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "cd/rip_job.h"
#include "settings/velmora_settings.h"
#include "tests/faults/fault_files.h"
#include "tests/support/disc_image.h"
#include "tests/support/program_run.h"
#include "tests/support/rip_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace velmora::testing;
using namespace std::chrono_literals;

const std::string kNetworkA(600, 'a');  // the two values the program alternates
const std::string kNetworkB(900, 'b');

uintmax_t SizeOf(const fs::path& p) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

class KilledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Tools that outlive the killed program become ours to reap.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        m_root = (*m_dir / "program");
        fs::create_directories(fs::path(m_root) / "res");
    }

    fs::path KeyFolder() const { return m_settings.KeyFolder(); }

    // Starts the program without its window on a job; its output goes to
    // a log the test reads as it grows.
    void StartVictim(ProgramRun& program, const std::vector<std::string>& args) {
        ASSERT_TRUE(program.Start(FAULT_VICTIM, args, {}, *m_dir / "victim.log"));
    }

    // What a fresh start of the program finds in the store.
    void ExpectSettingsWhole(const std::string& phone, pid_t killed) {
        {
            CVelmoraSettings fresh;
            EXPECT_EQ(fresh.GetTEPhone(), phone);
            EXPECT_EQ(fresh.GetTETips(), "no");
            EXPECT_EQ(fresh.GetTENVCheck(), "1");
            EXPECT_EQ(fresh.GetTEAid(), "4");
            const std::string network = fresh.GetTENetwork();
            EXPECT_TRUE(network == kNetworkA || network == kNetworkB)
                << "TENetwork holds " << network.size() << " bytes";
        }
        EXPECT_EQ(ReadText(KeyFolder() / "TEInstDir"), m_root);
        // Besides the six values there may be the killed program's unfinished
        // temporary file; nothing else.
        const std::set<std::string> values{"TEPhone", "TENetwork", "TEAid", "TENVCheck", "TEInstDir", "TETips"};
        const std::string leftover = ".~" + std::to_string(killed) + ".";
        for (const auto& e : fs::directory_iterator(KeyFolder())) {
            const std::string name = e.path().filename();
            if (values.count(name)) continue;
            EXPECT_EQ(name.rfind(leftover, 0), 0u) << name;
            std::printf("left behind by the killed program: %s (%ju bytes)\n", name.c_str(),
                        uintmax_t(SizeOf(e.path())));
        }
    }

    std::unique_ptr<TempDir> m_dir = std::make_unique<TempDir>();
    ScratchSettings m_settings;  // the victim inherits it
    std::string m_root;
};

// The program ending the ordinary way (the window closed, or a request to
// terminate) while a transcode runs: ffmpeg ends with it.
TEST_F(KilledProgram, EndingMidTranscodeEndsTheTool) {
    const fs::path res = fs::path(m_root) / "res";
    fs::create_symlink(fs::path(VELMORA_TEST_PROGRAM_DIR) / "res/ffmpeg", res / "ffmpeg");
    const fs::path song = *m_dir / "long song.wav";
    WriteToneWav(song, 600, 8000);
    const fs::path mp3 = *m_dir / "work.mp3", wav = *m_dir / "work.wav";
    ProgramRun program;
    StartVictim(program, {"transcode", m_root, song.string(), mp3.string(), wav.string(), "Nokia 3310"});
    const std::string ffmpegLine = program.WaitForLine("ffmpeg ", 60s);
    ASSERT_FALSE(ffmpegLine.empty()) << program.Log();
    const pid_t ffmpeg = pid_t(std::stol(ffmpegLine.substr(7)));
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.WaitExit(60s), 0) << program.Log();
    EXPECT_EQ(program.Log().find("ended"), std::string::npos) << "the job ended before the program";
    // The exiting program ended it: gone, or a zombie left to us, the
    // subreaper, if the program had no time to reap it.
    EXPECT_TRUE(kill(ffmpeg, 0) != 0 || waitpid(ffmpeg, nullptr, WNOHANG) == ffmpeg)
        << "ffmpeg outlived the program";
}

TEST_F(KilledProgram, MidTranscode) {
    const fs::path res = fs::path(m_root) / "res";
    fs::create_symlink(fs::path(VELMORA_TEST_PROGRAM_DIR) / "res/ffmpeg", res / "ffmpeg");
    const fs::path song = *m_dir / "long song.wav";
    WriteToneWav(song, 600, 8000);
    const std::string songBytes = ReadText(song);
    const fs::path earlier = *m_dir / "earlier ringtone.mp3";
    std::ofstream(earlier, std::ios::binary) << "an earlier ringtone";
    const fs::path mp3 = *m_dir / "work.mp3", wav = *m_dir / "work.wav";

    ProgramRun program;
    StartVictim(program, {"transcode", m_root, song.string(), mp3.string(), wav.string(), "Nokia 3310"});
    ASSERT_FALSE(program.WaitForLine("writing", 60s).empty()) << program.Log();
    const std::string ffmpegLine = program.WaitForLine("ffmpeg ", 60s);
    ASSERT_FALSE(ffmpegLine.empty()) << program.Log();
    ASSERT_TRUE(WaitFor([&] { return SizeOf(mp3) > 0; }, 60s));
    const std::string tooLate = program.Log();
    ASSERT_EQ(tooLate.find("ended"), std::string::npos) << "the job ended before the kill";
    ASSERT_EQ(program.Kill(), 128 + SIGKILL);

    // ffmpeg dies with the program, even though nothing of the program ran
    // after the kill: the kernel kills it.  It is ours to reap here; had it
    // outlived the program it would run on to the end of its long input.
    const pid_t ffmpeg = pid_t(std::stol(ffmpegLine.substr(7)));
    int status = 0;
    ASSERT_EQ(waitpid(ffmpeg, &status, 0), ffmpeg);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "ffmpeg outlived the program and ended by itself, status " << status;

    ExpectSettingsWhole("Nokia 3310", program.Pid());
    EXPECT_TRUE(ReadText(song) == songBytes) << "the song is untouched";
    EXPECT_EQ(ReadText(earlier), "an earlier ringtone");
}

TEST_F(KilledProgram, MidRip) {
    const DiscImage disc = WriteDiscImage(m_dir->path(), "disc", {{150}, {1500}, {100}});
    const auto cue = ReadFile(disc.cue), bin = ReadFile(disc.bin);
    const std::string earlier = *m_dir / "track 1.wav";
    const std::string wav = *m_dir / "track 2.wav";

    ProgramRun program;
    StartVictim(program, {"rip", m_root, disc.cue, earlier, wav, "Motorola V3"});
    ASSERT_FALSE(program.WaitForLine("writing", 60s).empty()) << program.Log();
    // A few chunks into the copy of the second track.
    ASSERT_TRUE(WaitFor([&] { return SizeOf(wav) > 44 + 3 * 26 * kFrame; }, 60s));
    ASSERT_EQ(program.Log().find("ended"), std::string::npos) << "the copy ended before the kill";
    ASSERT_EQ(program.Kill(), 128 + SIGKILL);

    ExpectSettingsWhole("Motorola V3", program.Pid());
    EXPECT_EQ(ReadFile(disc.cue), cue);
    EXPECT_TRUE(ReadFile(disc.bin) == bin) << "the disc image is untouched";

    // The earlier copy is whole; the interrupted one is its leading part
    // under the placeholder header (data size 0), as a failed copy leaves it.
    EXPECT_TRUE(ReadFile(earlier) == RippedWav(150 * kFrame, ExpectedAudio(0, 150))) << "the earlier copy is whole";

    const auto part = ReadFile(wav);
    ASSERT_GE(part.size(), 44u);
    EXPECT_EQ(LE32(part, 4), 36u);
    EXPECT_EQ(LE32(part, 40), 0u);
    const auto whole = ExpectedAudio(150, 1500);
    ASSERT_LT(part.size() - 44, whole.size());
    EXPECT_TRUE(std::equal(part.begin() + 44, part.end(), whole.begin()))
        << "what reached the file is the track's leading part";

    // The next start copies the track whole over the remains.
    auto state = std::make_shared<JobState>();
    RipEnvironment env;
    env.library = MakeCdLibrary({disc.cue});
    std::FILE* trace = std::tmpfile();
    env.trace = trace;
    ASSERT_TRUE(LaunchRip(state, "0", "1", wav, env));
    EXPECT_EQ(WaitForRipEnd(state), 100);
    const auto again = ReadFile(wav);
    EXPECT_EQ(LE32(again, 40), 1500 * kFrame);
    EXPECT_TRUE(again.size() == 44 + whole.size() && std::equal(whole.begin(), whole.end(), again.begin() + 44));
    std::fclose(trace);
}

}  // namespace
}  // namespace velmora
