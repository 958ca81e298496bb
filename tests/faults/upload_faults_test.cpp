// An upload server that takes the body slowly: it reads a little, pauses,
// reads again, for far longer than any single pause.  The upload must wait
// it out (bytes keep moving, so no stall), report its percentages in order
// and no ahead of what the server has taken, and deliver the file whole.  The servers that close mid-body, stop reading
// or never answer are the network tests' own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FileBytes;

// Takes one request, `sip` bytes at a time with `pause` between sips, then
// answers and closes.
class SlowReadingServer {
public:
    SlowReadingServer(size_t sip, std::chrono::milliseconds pause) : m_sip(sip), m_pause(pause) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 16384;  // a small window, so the sender really waits for us
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(m_listen, 1) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SlowReadingServer() {
        shutdown(m_listen, SHUT_RDWR);
        Finish();
        close(m_listen);
    }
    int Port() const { return m_port; }
    // Bytes read from the connection so far, head included.
    size_t Received() const { return m_count.load(); }
    // Waits until the server has answered its one request.
    void Finish() {
        if (m_thread.joinable()) m_thread.join();
    }
    // What arrived after the blank line that ends the head (after Finish).
    std::string Body() const {
        const size_t end = m_received.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : m_received.substr(end + 4);
    }

private:
    void Serve() {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::vector<char> buf(m_sip);
        while (!Complete()) {
            size_t got = 0;
            while (got < m_sip && !Complete()) {
                const ssize_t n = recv(fd, buf.data(), m_sip - got, 0);
                if (n <= 0) break;
                m_received.append(buf.data(), size_t(n));
                m_count += size_t(n);
                got += size_t(n);
            }
            if (got == 0) break;
            std::this_thread::sleep_for(m_pause);
        }
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK";
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(fd);
    }
    // Whether the head and all the body it announced have arrived.
    bool Complete() {
        if (m_bodyStart == 0) {
            const size_t end = m_received.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            const size_t at = m_received.find("Content-Length: ");
            if (at == std::string::npos || at > end) return false;
            m_bodyStart = end + 4;
            m_bodyLength = std::strtoul(m_received.c_str() + at + 16, nullptr, 10);
        }
        return m_received.size() - m_bodyStart >= m_bodyLength;
    }

    size_t m_sip;
    std::chrono::milliseconds m_pause;
    int m_listen = -1;
    int m_port = 0;
    std::string m_received;
    std::atomic<size_t> m_count{0};
    size_t m_bodyStart = 0, m_bodyLength = 0;
    std::thread m_thread;
};

TEST(UploadFaults, ServerTakingTheBodySlowlyGetsItWhole) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    const fs::path file = fs::temp_directory_path() / ("velmora-slow-" + std::to_string(getpid()) + ".mp3");
    // More than the system lets a sender park in its socket buffers, so the
    // upload has to wait for the server's every sip.
    std::string bytes(8 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    std::generate(bytes.begin(), bytes.end(), [&] { return char(random()); });
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    SlowReadingServer server(256 * 1024, 30ms);
    auto state = std::make_shared<JobState>();
    UploadParams job;
    job.filePath = file.string();
    job.sid = "slow";
    job.userAgent = GetUserAgent();
    job.host = "127.0.0.1";
    job.port = server.Port();
    job.state = state;
    // Each pause of the server is far below the stall limit; the whole
    // upload takes several times the limit.
    job.timeouts = {5, 500ms};
    std::vector<int32_t> trace;
    // What the server has read, at each percentage: the percentage may lead
    // it only by what the server's small receive buffer holds.
    constexpr size_t kServerBuffered = 256 * 1024;
    std::vector<std::pair<int32_t, size_t>> ahead;
    job.onStatus = [&](int32_t v) {
        trace.push_back(v);
        if (v > 0 && v < 100 && size_t(v) * bytes.size() / 100 > server.Received() + kServerBuffered)
            ahead.emplace_back(v, server.Received());
    };
    UploadThread(std::move(job));

    server.Finish();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), 100);
    EXPECT_EQ(Load(state->m_upStatus), 100);
    EXPECT_TRUE(std::is_sorted(trace.begin(), trace.end()));
    EXPECT_GT(trace.size(), 20u) << "the percentages moved as the server read";
    for (const auto& [percent, received] : ahead) ADD_FAILURE() << percent << " % shown when the server had read " << received;
    EXPECT_TRUE(server.Body() == bytes) << "the body arrived whole (" << server.Body().size() << " bytes)";
    EXPECT_TRUE(FileBytes(file) == bytes) << "the ringtone itself is untouched";
    fs::remove(file);
}

}  // namespace
}  // namespace velmora
