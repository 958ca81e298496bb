// An upload server that takes the body slowly: it reads a little, pauses,
// reads again, for far longer than any single pause.  The upload must wait
// it out (bytes keep moving, so no stall), report its percentages in order
// and no ahead of what the server has taken, and deliver the file whole.
// The loopback server the network tests use plays the slow reader; its
// other ways to fail are theirs to test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "net/upload.h"
#include "net/user_agent.h"
#include "tests/faults/fault_files.h"
#include "tests/support/loopback_server.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadText;

TEST(UploadFaults, ServerTakingTheBodySlowlyGetsItWhole) {
    const fs::path file = fs::temp_directory_path() / ("velmora-slow-" + std::to_string(getpid()) + ".mp3");
    // More than the system lets a sender park in its socket buffers, so the
    // upload has to wait for the server's every sip.
    std::string bytes(8 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    std::generate(bytes.begin(), bytes.end(), [&] { return char(random()); });
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    testing::LoopbackServer server(testing::Sipping(256 * 1024, 30ms));
    auto state = std::make_shared<JobState>();
    UploadParams job;
    job.filePath = file.string();
    job.sid = "slow";
    job.userAgent = GetUserAgent();
    job.host = "127.0.0.1";
    job.port = server.Port();
    job.state = state;
    // Each pause of the server is far below the stall limit, with room for
    // a busy machine (under the sanitizers); the whole upload takes longer
    // than the limit.
    job.timeouts = {5, 1000ms};
    std::vector<int32_t> trace;
    // What the server has read, at each percentage: the percentage may lead
    // it only by what the server's small receive buffer holds.
    constexpr size_t kServerBuffered = 256 * 1024;
    std::vector<std::pair<int32_t, size_t>> ahead;
    job.onStatus = [&](int32_t v) {
        trace.push_back(v);
        if (v > 0 && v < 100 && size_t(v) * bytes.size() / 100 > server.BytesReceived() + kServerBuffered)
            ahead.emplace_back(v, server.BytesReceived());
    };
    UploadThread(std::move(job));

    ASSERT_TRUE(server.WaitForRequests(1));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].body;
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), 100);
    EXPECT_EQ(Load(state->m_upStatus), 100);
    EXPECT_TRUE(std::is_sorted(trace.begin(), trace.end()));
    EXPECT_GT(trace.size(), 20u) << "the percentages moved as the server read";
    for (const auto& [percent, received] : ahead) ADD_FAILURE() << percent << " % shown when the server had read " << received;
    EXPECT_TRUE(body == bytes) << "the body arrived whole (" << body.size() << " bytes)";
    EXPECT_TRUE(ReadText(file) == bytes) << "the ringtone itself is untouched";
    fs::remove(file);
}

}  // namespace
}  // namespace velmora
