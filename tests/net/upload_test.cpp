// The ringtone upload against a loopback server that the test starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <sys/stat.h>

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
using namespace std::chrono_literals;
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

TEST_F(Upload, TheServersAnswerDecides) {
    std::string file = MakeFile(5000);
    struct {
        std::string reply;
        int32_t status;
        std::string message;
    } cases[] = {
        {HttpReply(200, "OK", "stored"), 100, ""},
        {"HTTP/1.0 204 No Content\r\n\r\n", 100, ""},
        {HttpReply(500, "Internal Server Error", "broken"), 101, "The server refused the ringtone (HTTP 500)."},
        {HttpReply(404, "Not Found", "no such script"), 101, "The server refused the ringtone (HTTP 404)."},
        {HttpReply(302, "Found", "", "Location: /elsewhere\r\n"), 101, "The server refused the ringtone (HTTP 302)."},
        {"", 101, "The server closed the connection without an answer."},
        // A whole reply, but far more than an answer to an upload: only
        // its beginning is read.
        {HttpReply(200, "OK", std::string(1 << 20, 'x')), 101, "The server's reply went on too long."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 30));
        LoopbackServer server(testing::Replying([&](const ReceivedRequest&) { return c.reply; }));
        ExpectRisingTo(Run(To(server, file)), c.status);
        EXPECT_EQ(UploadMessage(m_state), c.message);
        ASSERT_TRUE(server.WaitForRequests(1));
        EXPECT_TRUE(server.Requests()[0].body == m_contents[file]);
    }
}

TEST_F(Upload, AReplyThatNeverComesOrNeverEndsFails) {
    std::string file = MakeFile(300000);
    struct {
        const char* what;
        ServerBehaviour server;
        std::string message;
    } cases[] = {
        {"silent", testing::Silent(), "The server did not answer."},
        // Each runs far longer than the upload waits, then ends; taken as
        // an answer, it would be a yes.
        {"endless body", testing::Endless("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", "ok\n", 8s),
         "The server's reply did not end."},
        {"endless head", testing::Endless("HTTP/1.0 200 OK\r\n", "X-Wait: 1\r\n", 8s),
         "The server's reply did not end."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(std::move(c.server));
        UploadParams job = To(server, file);
        job.timeouts.stall = 20s;
        job.timeouts.reply = 1s;
        ExpectRisingTo(Run(job), 101);
        EXPECT_EQ(UploadMessage(m_state), c.message);
        ASSERT_TRUE(server.WaitForRequests(1));
        EXPECT_TRUE(server.Requests()[0].body == m_contents[file]);
    }
}

TEST_F(Upload, ServerThatStopsReadingFails) {
    // Whether the ringtone fits into our socket's buffers or not, what
    // counts is what the server has taken.
    for (size_t size : {size_t(240579), size_t(8 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        LoopbackServer server(testing::ReadingNothing(4096));
        UploadParams job = To(server, MakeFile(size));
        job.timeouts = {5, 300ms, 1s};
        auto trace = Run(job);
        EXPECT_EQ(trace.back(), 101);
        EXPECT_EQ(UploadMessage(m_state), "The server stopped taking the ringtone.");
        // Our socket took much or all of it; the server a few kilobytes.
        // The percentages followed the server.
        EXPECT_LE(*std::max_element(trace.begin(), trace.end() - 1), 5);
    }
}

// Cancel, and closing the window, while the server has not acknowledged
// every byte: the connection is reset at once, so the rest never reaches it.
TEST_F(Upload, CancelOrCloseBeforeEveryByteIsAcknowledgedResetsTheConnection) {
    struct {
        const char* what;
        std::atomic<bool> JobState::*flag;
        int32_t at;  // the percentage at which it comes
    } cases[] = {
        {"cancel", &JobState::m_bBreak, 50},
        {"window closed", &JobState::m_windowGone, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_state = std::make_shared<JobState>();
        // A server that takes a megabyte in about two seconds: the whole
        // ringtone has long left our side when half of it is acknowledged.
        LoopbackServer server(testing::Sipping(32 * 1024, 60ms));
        std::string file = MakeFile(1024 * 1024);
        UploadParams job = To(server, file);
        job.onStatus = [&](int32_t v) {
            if (v >= c.at && v < 100) Store(m_state.get()->*c.flag, true);
        };
        auto trace = Run(job);
        EXPECT_EQ(trace.back(), 101);
        EXPECT_EQ(UploadMessage(m_state), "Cancelled.");
        // The server's side of the connection ends with the reset, short
        // of the whole body, and nothing more arrives afterwards.
        ASSERT_TRUE(server.WaitForRequests(1, 5));
        const size_t got = server.Requests()[0].body.size();
        EXPECT_LT(got, m_contents[file].size());
        EXPECT_GE(got, m_contents[file].size() / 4);
    }
}

TEST_F(Upload, CancelAfterEveryByteWasAcknowledgedAwaitsTheAnswer) {
    // The server has the whole ringtone; a cancel can no longer keep it
    // from the server, so its answer still decides.
    for (int answer : {200, 500}) {
        SCOPED_TRACE(answer);
        LoopbackServer server(testing::Replying([&](const ReceivedRequest&) {
            Store(m_state->m_bBreak, true);
            std::this_thread::sleep_for(300ms);
            return HttpReply(answer, "Answer", "");
        }));
        Store(m_state->m_bBreak, false);
        std::string file = MakeFile(300000);
        auto trace = Run(To(server, file));
        EXPECT_EQ(trace.back(), answer == 200 ? 100 : 101);
        EXPECT_EQ(UploadMessage(m_state), answer == 200 ? "" : "The server refused the ringtone (HTTP 500).");
        EXPECT_TRUE(server.Requests()[0].body == m_contents[file]);
    }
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


TEST_F(Upload, ANewSendFirstEndsTheEarlierOne) {
    // The first server takes its ringtone slowly, for many seconds.
    LoopbackServer slow(testing::Sipping(16 * 1024, 100ms));
    LoopbackServer quick;
    std::string file = MakeFile(2 * 1024 * 1024);
    testing::ScopedEnv serverEnv("VELMORA_SERVER", slow.HostPort());
    ASSERT_TRUE(LaunchUpload(m_state, file, "first"));
    ASSERT_TRUE(WaitFor([&] { return Load(m_state->m_upStatus) >= 3; }));

    serverEnv.Set(quick.HostPort());
    ASSERT_TRUE(LaunchUpload(m_state, file, "second"));
    // By the time the second send starts, the first one's connection is
    // gone, short of the whole body.
    ASSERT_TRUE(slow.WaitForRequests(1, 1)) << "the earlier send still runs";
    EXPECT_LT(slow.Requests()[0].body.size(), m_contents[file].size());

    ASSERT_TRUE(WaitFor([&] { return m_state.use_count() == 1; }));
    EXPECT_EQ(Load(m_state->m_upStatus), 100);
    EXPECT_EQ(UploadMessage(m_state), "");
    auto requests = quick.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body == m_contents[file]);
}

// The page names the ringtone in a folder that others may write to.  What
// is found there at send time must be the person's own regular file, never
// what a link leads to.  Needs root, to give the folder and a file to
// another user.
TEST_F(Upload, OnlyThePersonsOwnRegularFileIsSent) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t other = 65534;
    const fs::path shared = m_dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), other, other), 0);
    fs::permissions(shared, fs::perms(0775));
    const std::string secret(5000, 's');
    const fs::path privateFile = m_dir / "private-key";
    std::ofstream(privateFile) << secret;
    fs::permissions(privateFile, fs::perms(0600));

    const fs::path ringtone = shared / "ring.mp3";
    struct {
        const char* what;
        std::function<void()> plant;
        std::string message;
    } cases[] = {
        {"a link to a private file",
         [&] { fs::create_symlink(privateFile, ringtone); },
         "The ringtone is a link, not a file of yours, so Velmora does not send it."},
        {"another user's file",
         [&] {
             std::ofstream(ringtone) << "planted";
             ASSERT_EQ(chown(ringtone.c_str(), other, other), 0);
         },
         "The ringtone is not a file of yours, so Velmora does not send it."},
        {"a pipe",
         [&] { ASSERT_EQ(mkfifo(ringtone.c_str(), 0600), 0); },
         "The ringtone is not a file of yours, so Velmora does not send it."},
    };
    LoopbackServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ringtone was made, then swapped before it is sent.
        std::ofstream(ringtone) << "the person's ringtone";
        fs::remove(ringtone);
        c.plant();
        EXPECT_EQ(Run(To(server, ringtone.string())), (std::vector<int32_t>{0, 101}));
        EXPECT_EQ(UploadMessage(m_state), c.message);
        fs::remove(ringtone);
    }
    EXPECT_EQ(server.Connections(), 0);
    // The person's own file in that folder goes.
    std::string own = MakeFile(3000, "shared/own.mp3");
    ExpectRisingTo(Run(To(server, own)), 100);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].body == m_contents[own]);
}

// Each ringtone goes with its format's MIME type, told by its name.
TEST_F(Upload, ContentTypeIsTheRingtoneFormats) {
    LoopbackServer server;
    const struct {
        const char* name;
        const char* type;
    } cases[] = {{"a.mp3", "audio/mpeg"}, {"b.m4r", "audio/mp4"}, {"c.OGG", "audio/ogg"}, {"d.bin", "audio/mpeg"}};
    for (const auto& c : cases) ExpectRisingTo(Run(To(server, MakeFile(100, c.name))), 100);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].Header("Content-Type"), cases[i].type);
}

}  // namespace
}  // namespace velmora
