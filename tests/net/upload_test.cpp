// The ringtone upload against a loopback server that the test starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <cstring>

#include "net/net.h"
#include "net/upload.h"
#include "net/user_agent.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ClosedPort;
using testing::HttpReply;
using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::ServerBehaviour;
using testing::WaitFor;

class Upload : public ::testing::Test {
protected:

    std::string MakeFile(size_t size, const char* name = "ring.mp3") {
        // Pseudo-random bytes (splitmix64), so a shifted or repeated block shows.
        std::string bytes(size, '\0');
        uint64_t x = size;
        for (size_t i = 0; i < size; i += 8) {
            uint64_t z = (x += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            std::memcpy(&bytes[i], &z, std::min<size_t>(8, size - i));
        }
        std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_contents[path] = bytes;
        return path;
    }

    // Runs the worker on this thread and returns every status it stored.
    std::vector<int32_t> Run(UploadParams job) {
        std::vector<int32_t> trace;
        auto observer = job.onStatus;
        job.onStatus = [&](int32_t v) {
            trace.push_back(v);
            if (observer) observer(v);
        };
        job.state = m_state;
        if (job.userAgent.empty()) job.userAgent = GetUserAgent();
        UploadThread(std::move(job));
        EXPECT_EQ(Load(m_state->m_upStatus), trace.empty() ? -1 : trace.back());
        return trace;
    }

    // A trace as pages may see it: 0 first, then rising percentages below
    // 100, then `final`.
    static void ExpectRisingTo(const std::vector<int32_t>& trace, int32_t final) {
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.front(), 0);
        EXPECT_EQ(trace.back(), final);
        for (size_t i = 1; i + 1 < trace.size(); ++i) {
            EXPECT_GT(trace[i], trace[i - 1]);
            EXPECT_LE(trace[i], 99);
        }
    }

    UploadParams To(const LoopbackServer& server, const std::string& file, const std::string& sid = "s1") {
        UploadParams job;
        job.filePath = file;
        job.sid = sid;
        job.host = "127.0.0.1";
        job.port = server.Port();
        return job;
    }

    testing::TempDir m_dir{"velmora-upload"};
    std::map<std::string, std::string> m_contents;
    JobStatePtr m_state = std::make_shared<JobState>();
};

TEST_F(Upload, SendsExactlyTheRequestAndTheFile) {
    LoopbackServer server;
    std::string file = MakeFile(10000);
    UploadParams job = To(server, file, "abc 1&x=\r\n#\xc3\xa9\\{}|^`\"<>/../");
    job.userAgent = "Mozilla/4.0 (compatible; VLM 3.0.0; Linux 6.1";
    ExpectRisingTo(Run(job), 100);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head,
              "POST /cgi-bin/dte_upload3.cgi?sid=abc%201&x=%0D%0A%23\xc3\xa9\\{}|^`\"<>/../&ver=300&aff=4 "
              "HTTP/1.0\r\n"
              "Host: " + server.HostPort() + "\r\n"
              "User-Agent: Mozilla/4.0 (compatible; VLM 3.0.0; Linux 6.1\r\n"
              "Accept: */*\r\n"
              "Pragma: no-cache\r\n"
              "Content-Length: 10000\r\n"
              "Content-Type: audio/mpeg\r\n"
              "\r\n");
    EXPECT_TRUE(requests[0].body == m_contents[file]) << "body differs";
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == m_contents[file])
        << "the file must stay as it was";
}

TEST_F(Upload, PercentagesRiseAndOnlyTheWholeFileGives100) {
    LoopbackServer server;
    const size_t sizes[] = {0, 1, 2048, 2049, 10000, 3 * 1024 * 1024 + 5};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string file = MakeFile(size, ("f" + std::to_string(size)).c_str());
        ExpectRisingTo(Run(To(server, file)), 100);
    }
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), std::size(sizes));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].Header("Content-Length"), std::to_string(sizes[i]));
        EXPECT_TRUE(requests[i].body == m_contents[(m_dir / ("f" + std::to_string(sizes[i]))).string()]);
    }
}

TEST_F(Upload, FileThatCannotBeReadFailsWithoutConnecting) {
    LoopbackServer server;
    for (std::string path : {(m_dir / "missing.mp3").string(), m_dir.path().string()})
        EXPECT_EQ(Run(To(server, path)), (std::vector<int32_t>{0, 101})) << path;
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(Upload, UnreachableServersFail) {
    std::string file = MakeFile(10000);
    UploadParams job;
    job.filePath = file;
    job.sid = "s";
    struct {
        std::string host;
        int port;
    } cases[] = {{"127.0.0.1", ClosedPort()}, {"no-such-host.invalid", 80}, {"bad host", 80}};
    for (const auto& c : cases) {
        job.host = c.host;
        job.port = c.port;
        EXPECT_EQ(Run(job), (std::vector<int32_t>{0, 101})) << c.host;
    }
    // An empty file too: nothing was sent when the connection failed.
    job.filePath = MakeFile(0, "empty.mp3");
    job.host = "127.0.0.1";
    job.port = ClosedPort();
    EXPECT_EQ(Run(job), (std::vector<int32_t>{0, 101}));
}

TEST_F(Upload, ResetInMidBodyFails) {
    // Whether the reset meets us still sending or already waiting for the
    // reply, the server did not take the whole file.
    for (size_t size : {size_t(300000), size_t(4 * 1024 * 1024)}) {
        LoopbackServer server(testing::ResettingAfter(100000, 0));
        std::string file = MakeFile(size);
        EXPECT_EQ(Run(To(server, file)).back(), 101) << size;
        ASSERT_TRUE(server.WaitForRequests(1));
        EXPECT_LT(server.Requests()[0].body.size(), size);
    }
}

TEST_F(Upload, BreakStopsTheUploadOnlyWhileTheBodyHasNotAllLeft) {
    // Before the body has left: stopped, and the server has part of it.
    for (size_t size : {size_t(2048), size_t(10000), size_t(4 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        LoopbackServer server;
        Store(m_state->m_bBreak, false);
        UploadParams job = To(server, MakeFile(size));
        job.onStatus = [&](int32_t v) {
            if (v == 0) Store(m_state->m_bBreak, true);
        };
        EXPECT_EQ(Run(job), (std::vector<int32_t>{0, 101}));
        server.WaitForRequests(1, 1);  // a cut request may never be counted
        for (const auto& r : server.Requests()) EXPECT_LT(r.body.size(), size);
    }
    // After every byte has left, while the server takes its time to answer:
    // the upload is seen through and reported as sent, for the server has
    // the whole file.
    Store(m_state->m_bBreak, false);
    LoopbackServer server(testing::Silent());
    std::string file = MakeFile(300000, "late.mp3");
    UploadParams job = To(server, file);
    job.timeouts = {5, std::chrono::milliseconds(300)};
    job.onStatus = [&](int32_t v) {
        if (v == 99) Store(m_state->m_bBreak, true);
    };
    auto trace = Run(job);
    EXPECT_EQ(trace.back(), 100);
    EXPECT_NE(std::find(trace.begin(), trace.end(), 99), trace.end());
    ASSERT_TRUE(server.WaitForRequests(1, 5));
    EXPECT_TRUE(server.Requests()[0].body == m_contents[file]);
}

TEST_F(Upload, FileCutShortWhileSendingFails) {
    LoopbackServer server;
    std::string file = MakeFile(1024 * 1024);
    UploadParams job = To(server, file);
    int stores = 0;
    job.onStatus = [&](int32_t) {
        if (++stores == 2) fs::resize_file(file, 300000);
    };
    EXPECT_EQ(Run(job).back(), 101);
}

TEST_F(Upload, TheReplyIsNotRead) {
    std::string file = MakeFile(5000);
    {
        LoopbackServer server(testing::Replying([](const ReceivedRequest&) {
            return HttpReply(500, "Internal Server Error", "broken");
        }));
        ExpectRisingTo(Run(To(server, file)), 100);
    }
    {
        LoopbackServer server(testing::Replying([](const ReceivedRequest&) { return std::string(); }));
        SCOPED_TRACE("closed unanswered");
        ExpectRisingTo(Run(To(server, file)), 100);
    }
    {
        // Takes the whole body, then never answers: the request was sent
        // completely, which is success; the stall limit ends the wait.
        LoopbackServer server(testing::Silent());
        UploadParams job = To(server, file);
        job.timeouts = {5, std::chrono::milliseconds(300)};
        ExpectRisingTo(Run(job), 100);
    }
}

TEST_F(Upload, ServerThatStopsReadingFailsAfterTheStallLimit) {
    LoopbackServer server(testing::ReadingNothing(4096));
    UploadParams job = To(server, MakeFile(8 * 1024 * 1024));
    job.timeouts = {5, std::chrono::milliseconds(300)};
    auto trace = Run(job);
    EXPECT_EQ(trace.back(), 101);
    // Our socket took megabytes; the server a few kilobytes.  The
    // percentages followed the server.
    EXPECT_LE(*std::max_element(trace.begin(), trace.end() - 1), 2);
}

TEST_F(Upload, LaunchPostsToTheConfiguredServer) {
    LoopbackServer server;
    testing::ScopedEnv serverEnv("VELMORA_SERVER", server.HostPort());
    std::string file = MakeFile(70000);
    Store(m_state->m_upStatus, 55);
    Store(m_state->m_bBreak, true);
    ASSERT_TRUE(LaunchUpload(m_state, file, "sid 9"));
    EXPECT_FALSE(Load(m_state->m_bBreak));
    ASSERT_TRUE(WaitFor([&] { return m_state.use_count() == 1; }));
    EXPECT_EQ(Load(m_state->m_upStatus), 100);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), "POST /cgi-bin/dte_upload3.cgi?sid=sid%209&ver=300&aff=4 HTTP/1.0");
    EXPECT_EQ(requests[0].Header("User-Agent"), GetUserAgent());
    EXPECT_TRUE(requests[0].body == m_contents[file]);
}

}  // namespace
}  // namespace velmora
