// The one-file server on loopback: what a phone's browser gets for the
// right address, and what anything else gets; the end of sharing; which of
// the computer's addresses are offered; the QR modules read back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "common/shareable_files.h"
#include "share/local_networks.h"
#include "share/media_type.h"
#include "share/qr_modules.h"
#include "share/share_server.h"
#include "tests/share/own_network.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The outcome of one request. The code tells whether curl got an answer at all, the status what
// the server said, so a closed port shows in code while a refused path shows in status.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;
    std::string body;
    // Searches a lower-cased copy but cuts the value out of the original, so its case is kept; the
    // offsets agree because lower-casing changes single bytes and no lengths. An absent header
    // gives an empty string, and of duplicates the first wins.
    std::string Header(const std::string& name) const {
        // Case-insensitive search for "\r\n<name>: value".
        std::string lower = headers, key = "\n" + name + ":";
        // The cast matters for bytes above 0x7f: as a negative char they would be undefined input
        // to tolower.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The newline at the front of the key ties the match to the start of a line, so asking for
        // "Range" does not find "Content-Range".
        const size_t at = lower.find(key);
        if (at == std::string::npos) return "";
        size_t from = at + key.size();
        while (from < headers.size() && headers[from] == ' ') ++from;
        // Headers end in "\r\n", so the value stops before the carriage return. If there is none,
        // the huge count is clamped by substr to the end of the text.
        return headers.substr(from, headers.find('\r', from) - from);
    }
};

// Curl calls this once per piece, for body and headers alike, with out pointing at the string to
// fill. The data has no terminating zero, hence the explicit length, and returning anything but
// the full length makes curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

class ShareServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = g_main_context_new();
        // Must come before a server is started: GLib sources that attach to the thread's default
        // context then land in the one Pump iterates.
        g_main_context_push_thread_default(m_context);
        m_file = m_dir / "Song - ringtone 0m05s-0m35s.mp3";
        std::string bytes;
        // Makes 70000 varied bytes, zeros among them, so that a slice from a slightly wrong offset
        // does not match. For i = 1, 7919 >> 3 is 989, whose low byte is 221. The pattern repeats
        // every 2048 bytes.
        for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
        testing::WriteText(m_file, bytes);
        m_bytes = bytes;
    }
    void TearDown() override {
        // The server goes first, then whatever its end left pending is dispatched, and only then
        // is the context popped and released. Popping has to happen on the thread that pushed it.
        m_server.reset();
        while (g_main_context_iteration(m_context, FALSE)) {}
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    static std::vector<NetworkAddress> Loopback() { return {{"lo", "127.0.0.1", false, false}}; }

    void Start(const fs::path& file, std::chrono::milliseconds lifetime = ShareServer::kLifetime,
               const ShareLimits& limits = ShareLimits()) {
        std::string error;
        NoteShareableFile(file);
        m_server = ShareServer::Start(file, Loopback(), &error, lifetime, limits);
        ASSERT_TRUE(m_server) << error;
        ASSERT_EQ(m_server->Links().size(), 1u);
    }
    std::string Url() const { return m_server->Links()[0].url; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_server->Links()[0].port); }
    std::string Token() const {
        const std::string u = Url();
        const size_t from = Base().size() + 1;
        return u.substr(from, u.find('/', from) - from);
    }

    // One request, made on another thread while this one runs the server.
    // `from` is the loopback address the request leaves from (another phone).
    Reply Fetch(const std::string& url, const std::string& method = "GET", const std::string& range = "",
                const std::string& from = "") {
        auto done = std::async(std::launch::async, [=] {
            Reply r;
            CURL* c = curl_easy_init();
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            const std::string source = "host!" + from;
            if (!from.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, source.c_str());
            curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
            curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
            curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
            if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
            else if (method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (!range.empty()) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Collect);
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
            r.code = curl_easy_perform(c);
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
            curl_easy_cleanup(c);
            return r;
        });
        Pump([&] { return done.wait_for(0ms) == std::future_status::ready; }, 15s);
        return done.get();
    }

    // Returns when the condition holds or the time is up, without saying which, so callers check
    // the result themselves.
    template <typename Until>
    void Pump(Until until, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!until() && std::chrono::steady_clock::now() < end) {
            // Iterates without blocking, because a condition such as a finished future does not
            // wake the context. The short sleep keeps an idle wait from using a whole core.
            if (!g_main_context_iteration(m_context, FALSE)) std::this_thread::sleep_for(2ms);
        }
    }

    testing::TempDir m_dir{"velmora-share"};
    fs::path m_file;
    std::string m_bytes;
    GMainContext* m_context = nullptr;
    std::unique_ptr<ShareServer> m_server;
};

TEST_F(ShareServerTest, HandsTheFileWholeInRangesAndToHead) {
    Start(m_file);
    EXPECT_TRUE(std::regex_search(Url(), std::regex("^http://127\\.0\\.0\\.1:[0-9]+/[0-9a-f]{32}/"
                                                   "Song%20-%20ringtone%200m05s-0m35s\\.mp3$")))
        << Url();

    const Reply head = Fetch(Url(), "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(m_bytes.size()));
    EXPECT_TRUE(head.body.empty());
    EXPECT_TRUE(m_server->Downloads().empty()) << "a HEAD is no download";

    const Reply whole = Fetch(Url());
    ASSERT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == m_bytes) << whole.body.size() << " bytes";
    EXPECT_EQ(whole.Header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(whole.Header("Content-Disposition").rfind("attachment", 0), 0u) << whole.headers;
    EXPECT_NE(whole.Header("Content-Disposition").find("Song - ringtone 0m05s-0m35s.mp3"), std::string::npos);
    EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");

    const Reply part = Fetch(Url(), "GET", "1000-1999");
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == m_bytes.substr(1000, 1000));
    EXPECT_EQ(part.Header("Content-Range"), "bytes 1000-1999/" + std::to_string(m_bytes.size()));
    const Reply tail = Fetch(Url(), "GET", "-100");
    EXPECT_TRUE(tail.body == m_bytes.substr(m_bytes.size() - 100));

    EXPECT_EQ(m_server->Downloads(), std::vector<std::string>{"127.0.0.1"}) << "ranges after a whole fetch";
}

// A download is a fetch that got every byte of the file, in one answer or in
// ranges, counted once for the address it went to.  A phone's player probes
// and asks for the end first; other addresses' ranges are theirs alone.
TEST_F(ShareServerTest, ADownloadIsEveryByteOnceForItsAddress) {
    Start(m_file);
    const struct {
        const char* from;
        const char* method;
        const char* range;
        size_t downloads;
    } steps[] = {
        {"127.0.0.1", "HEAD", "", 0},
        {"127.0.0.1", "GET", "0-1", 0},
        {"127.0.0.1", "GET", "35000-", 0},
        {"127.0.0.2", "GET", "2-34999", 0},
        {"127.0.0.1", "GET", "0-0", 0},
        {"127.0.0.1", "GET", "2-34999", 1},
        {"127.0.0.1", "GET", "-100", 1},  // a new fetch begins
        {"127.0.0.1", "HEAD", "", 1},
        {"127.0.0.2", "GET", "", 2},
        {"127.0.0.1", "GET", "", 3},
        {"127.0.0.3", "GET", "0-999,1000-", 4},  // two parts in one answer
        {"127.0.0.3", "GET", "90000-", 4},       // not satisfiable: nothing delivered
    };
    for (const auto& s : steps) {
        const Reply r = Fetch(Url(), s.method, s.range, s.from);
        ASSERT_EQ(r.code, CURLE_OK) << s.from << " " << s.method << " " << s.range;
        EXPECT_EQ(m_server->Downloads().size(), s.downloads) << s.from << " " << s.method << " " << s.range;
    }
    EXPECT_EQ(m_server->Downloads(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.3"}));
}

TEST_F(ShareServerTest, AnythingButThatAddressIsNotFound) {
    Start(m_file);
    const std::string name = "Song%20-%20ringtone%200m05s-0m35s.mp3";
    std::string wrong = Token();
    // Swaps the first digit for a different hex digit, so the wrong token keeps the right length
    // and alphabet and fails by its value alone.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // The method is judged only after the address: POST gets 405 at the right address but 404 with
    // a wrong token, so the answer does not reveal more to someone who lacks it. The name with
    // %2520 checks that the path is decoded once, not twice.
    struct {
        std::string path, method;
        long status;
    } cases[] = {
        {"/", "GET", 404},
        {"/" + Token(), "GET", 404},
        {"/" + Token() + "/", "GET", 404},
        {"/" + wrong + "/" + name, "GET", 404},
        {"/" + Token().substr(0, 31) + "/" + name, "GET", 404},
        {"/" + Token() + "/other.mp3", "GET", 404},
        {"/" + Token() + "/" + name + "/", "GET", 404},
        {"/" + Token() + "/../../../etc/passwd", "GET", 404},
        {"/" + Token() + "/..%2f..%2fetc%2fpasswd", "GET", 400},  // or 404: refused either way
        {"/" + Token() + "%2f" + name, "GET", 404},
        {"/" + Token() + "/" + "Song%2520-%2520ringtone%25200m05s-0m35s.mp3", "GET", 404},
        {"/" + wrong + "/" + name, "POST", 404},
        {"/" + Token() + "/" + name, "POST", 405},
        {"/" + Token() + "/" + name, "PUT", 405},
        {"/" + Token() + "/" + name, "DELETE", 405},
        {"/" + Token() + "/" + name, "OPTIONS", 405},
    };
    for (const auto& c : cases) {
        const Reply r = Fetch(Base() + c.path, c.method);
        if (c.status == 400) {
            EXPECT_TRUE(r.status == 400 || r.status == 404) << r.status << " for " << c.path;
        } else {
            EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        }
        // An error page must not carry the file's content either; its first 64 bytes serve as the
        // mark.
        EXPECT_EQ(r.body.find(m_bytes.substr(0, 64)), std::string::npos) << c.path;
        EXPECT_TRUE(m_server->Downloads().empty()) << c.method << " " << c.path;
        if (c.status == 405) {
            EXPECT_EQ(r.Header("Allow"), "GET, HEAD");
        }
    }
    EXPECT_TRUE(m_server->Downloads().empty());
}

TEST_F(ShareServerTest, StoppingOrTimeUpClosesThePort) {
    Start(m_file);
    const std::string url = Url();
    ASSERT_EQ(Fetch(url).status, 200);
    m_server->Stop();
    EXPECT_FALSE(m_server->Running());
    EXPECT_EQ(m_server->Ended(), ShareServer::End::Stopped);
    // A failed connection, not an HTTP error, shows that nothing listens on the port any more.
    EXPECT_EQ(Fetch(url).code, CURLE_COULDNT_CONNECT);

    Start(m_file, 300ms);
    const std::string second = Url();
    EXPECT_NE(second, url) << "each sharing has a token of its own";
    EXPECT_GT(m_server->Left().count(), 0);
    // Waits up to 5 seconds for a lifetime of 300 ms, so a slow machine does not fail the test.
    Pump([&] { return !m_server->Running(); }, 5s);
    EXPECT_EQ(m_server->Ended(), ShareServer::End::TimeUp);
    EXPECT_EQ(m_server->Left().count(), 0);
    EXPECT_EQ(Fetch(second).code, CURLE_COULDNT_CONNECT);
}

TEST_F(ShareServerTest, TheFileIsReadOnceWhenSharingStarts) {
    Start(m_file);
    // Overwrites the file after the start; the reply must still be the 70000 bytes kept in
    // m_bytes.
    testing::WriteText(m_file, "changed");
    EXPECT_TRUE(Fetch(Url()).body == m_bytes);
}

TEST_F(ShareServerTest, NamesOutsideAsciiTravelEncoded) {
    const fs::path file = m_dir / "Café déjà – ringtone.ogg";
    testing::WriteText(file, "OggS and more");
    Start(file);
    // Each UTF-8 byte outside ASCII is escaped on its own: é is C3 A9 and the long dash E2 80 93,
    // while the dot stays as it is.
    EXPECT_NE(Url().find("/Caf%C3%A9%20d%C3%A9j%C3%A0%20%E2%80%93%20ringtone.ogg"), std::string::npos) << Url();
    const Reply r = Fetch(Url());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "OggS and more");
    EXPECT_EQ(r.Header("Content-Type"), "audio/ogg");
    EXPECT_NE(r.Header("Content-Disposition").find("filename*=UTF-8''Caf%C3%A9"), std::string::npos) << r.headers;
}

TEST_F(ShareServerTest, RefusesWhatIsNotAPlainFileOfTheUser) {
    fs::create_symlink(m_file, m_dir / "link.mp3");
    fs::create_directory(m_dir / "folder.mp3");
    ASSERT_EQ(mkfifo((m_dir / "pipe.mp3").c_str(), 0600), 0);
    struct {
        fs::path path;
        std::string says;
    } cases[] = {
        {m_dir / "link.mp3", "link"},
        {m_dir / "folder.mp3", "not a plain file"},
        {m_dir / "pipe.mp3", "not a plain file"},
        {m_dir / "gone.mp3", "cannot read"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ShareServer::Start(c.path, Loopback(), &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    }
    std::string error;
    NoteShareableFile(m_file);
    EXPECT_FALSE(ShareServer::Start(m_file, {}, &error));
    EXPECT_NE(error.find("not connected to a local network"), std::string::npos) << error;
}

// Only a file the program recorded as its own is shared, and only while it
// is the very file recorded: not another file at the name, not the file
// changed since.  Evening out a ringtone's loudness records it again.
TEST_F(ShareServerTest, SharesOnlyAFileRecordedUnchanged) {
    const fs::path secret = m_dir / "id_rsa";
    testing::WriteText(secret, "-----BEGIN OPENSSH PRIVATE KEY-----");
    const fs::path other = m_dir / "other.mp3";
    testing::WriteText(other, std::string(m_bytes.size(), 'x'));
    auto later = [](const fs::path& f) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
        utimensat(AT_FDCWD, f.c_str(), times, 0);
    };
    struct {
        const char* what;
        std::function<void()> step;
        fs::path shared;
        bool starts;
    } cases[] = {
        {"a file never recorded", [] {}, secret, false},
        {"recorded", [&] { NoteShareableFile(m_file); }, m_file, true},
        {"changed since, same size", [&] { later(m_file); }, m_file, false},
        {"recorded again after its loudness was evened out", [&] { NoteShareableFileReplaced(m_file); }, m_file,
         true},
        {"another file put at the name", [&] { fs::rename(other, m_file); }, m_file, false},
        {"a replaced name never recorded stays out", [&] { NoteShareableFileReplaced(secret); }, secret, false},
        {"everything forgotten", [&] {
             NoteShareableFile(m_file);
             ForgetShareableFiles();
         },
         m_file, false},
    };
    ForgetShareableFiles();
    for (const auto& c : cases) {
        c.step();
        std::string error;
        const bool started = ShareServer::Start(c.shared, Loopback(), &error) != nullptr;
        EXPECT_EQ(started, c.starts) << c.what << ": " << error;
        if (!c.starts) {
            EXPECT_NE(error.find("only a ringtone it made"), std::string::npos) << c.what << ": " << error;
        }
    }
}

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n - 1;  // the iterator's own
}

// A client socket from loopback address `from` to the server's port,
// connecting without waiting; -1 when it cannot be made.
int ConnectFrom(const std::string& from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

void Blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// The server as anything on the network may use it: as root, each test has
// a network of its own, with many loopback addresses to come from.
class ShareServerOnItsNetwork : public ShareServerTest {
protected:
    void SetUp() override {
        if (!m_network.Ok()) GTEST_SKIP() << "needs root for a network namespace of its own";
        ShareServerTest::SetUp();
    }
    int Port() const { return m_server->Links()[0].port; }
    std::string Request(const std::string& method = "GET") const {
        return method + " /" + Token() + "/Song%20-%20ringtone%200m05s-0m35s.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    }
    testing::OwnNetwork m_network;
};

// Requests that never end hold nothing for long: whether the client stays
// or hangs up, every descriptor the server took comes back within the
// request timeout, and ordinary downloads keep none.  Connections beyond the
// bounds wait in the listening queue or are turned away.
TEST_F(ShareServerOnItsNetwork, HalfSentRequestsLeaveNoDescriptorsBehind) {
    ShareLimits limits;
    limits.requestTimeout = 300ms;
    Start(m_file, ShareServer::kLifetime, limits);
    auto closed = [&] { return m_server->Connections() == 0; };
    ASSERT_TRUE(Fetch(Url()).body == m_bytes);
    Pump(closed, 2s);
    const int before = OpenDescriptors();
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(Fetch(Url(), "GET", "", "127.0.0." + std::to_string(2 + i)).body == m_bytes);
    Pump(closed, 2s);
    EXPECT_EQ(OpenDescriptors(), before) << "ordinary downloads keep descriptors";

    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "the attacker hangs up" : "the attacker stays silent");
        std::vector<int> attack;
        for (int i = 0; i < 300; ++i) {
            const int fd = ConnectFrom("127.0.1." + std::to_string(1 + i % 30), Port());
            ASSERT_GE(fd, 0) << strerror(errno);
            attack.push_back(fd);
            g_main_context_iteration(m_context, FALSE);
        }
        const std::string half = Request();
        auto sendHalf = [&] {
            for (int fd : attack) (void)!send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        };
        sendHalf();
        Pump([&] { return m_server->Connections() >= limits.maxConnections; }, 2s);
        sendHalf();  // to those that were still waiting to connect
        EXPECT_LE(m_server->Connections(), limits.maxConnections);
        if (hangUp) {
            for (int fd : attack) close(fd);
            attack.clear();
        }
        const int expected = before + static_cast<int>(attack.size());
        Pump([&] { return OpenDescriptors() <= expected && m_server->Connections() == 0; }, 10s);
        EXPECT_EQ(OpenDescriptors(), expected);
        EXPECT_EQ(m_server->Connections(), 0);
        for (int fd : attack) close(fd);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(Fetch(Url()).body == m_bytes) << "the share still answers";
}

// One address gets only so many connections at once, a further one is told
// to come back; and a phone that stops taking the file is let go once the
// idle timeout passes without a byte taken.
TEST_F(ShareServerOnItsNetwork, OneAddressIsBoundedAndAStalledDownloadClosed) {
    const fs::path big = m_dir / "Big - ringtone.mp3";
    testing::WriteText(big, std::string(16 << 20, 'r'));  // more than every buffer on the way holds
    auto stall = [&] {
        const std::string request = "GET /" + Token() + "/Big%20-%20ringtone.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(Port()));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        return fd;
    };

    Start(big);
    const int perAddress = ShareLimits().maxPerAddress;
    std::vector<int> stalled;
    for (int i = 0; i < perAddress; ++i) {
        stalled.push_back(stall());
        Pump([&] { return m_server->Connections() == i + 1; }, 5s);
    }
    EXPECT_EQ(m_server->Connections(), perAddress);
    const int further = stall();
    pollfd p{further, POLLIN, 0};
    Pump([&] { return poll(&p, 1, 0) == 1; }, 5s);
    char busy[64] = {};
    EXPECT_GT(recv(further, busy, sizeof busy - 1, MSG_DONTWAIT), 0);
    EXPECT_EQ(std::string(busy).rfind("HTTP/1.1 503", 0), 0u) << busy;
    EXPECT_EQ(m_server->Connections(), perAddress);
    close(further);
    for (int fd : stalled) close(fd);
    m_server.reset();

    ShareLimits limits;
    limits.idleTimeout = 300ms;
    Start(big, ShareServer::kLifetime, limits);
    const int before = OpenDescriptors();
    const int fd = stall();
    Pump([&] { return m_server->Connections() == 1; }, 5s);
    EXPECT_EQ(m_server->Connections(), 1);
    Pump([&] { return m_server->Connections() == 0; }, 10s);
    EXPECT_EQ(m_server->Connections(), 0) << "the stalled download is still held";
    EXPECT_EQ(OpenDescriptors(), before + 1);  // the phone's own
    EXPECT_TRUE(m_server->Downloads().empty());
    close(fd);
}

// With no descriptor left, the server says so on standard error, leaves the
// phones waiting in the listening queue, and answers them once descriptors
// are back.
TEST_F(ShareServerOnItsNetwork, RunningOutOfDescriptorsIsToldAndOutlasted) {
    Start(m_file);
    const std::string request = Request() + "\r\n";
    std::vector<int> phones;
    for (int i = 0; i < 3; ++i) {
        const int fd = ConnectFrom("127.0.0." + std::to_string(2 + i), Port());
        ASSERT_GE(fd, 0);
        phones.push_back(fd);
    }
    for (int fd : phones) {
        pollfd p{fd, POLLOUT, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        Blocking(fd);
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    ::testing::internal::CaptureStderr();
    // Every descriptor below the limit in use.
    int highest = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) highest = std::max(highest, std::stoi(e.path().filename()));
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    std::vector<int> fillers;
    for (int fd; (fd = dup(0)) >= 0;) fillers.push_back(fd);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(m_context, FALSE);
    const int taken = m_server->Connections();
    for (int fd : fillers) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(taken, 0);
    EXPECT_NE(told.find("phone share: out of file descriptors"), std::string::npos) << told;
    EXPECT_EQ(told.find("disk"), std::string::npos) << told;

    auto answers = std::async(std::launch::async, [&] {
        std::vector<std::string> got;
        for (int fd : phones) {
            const timeval wait{10, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::string answer;
            char buffer[16384];
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
            close(fd);
            got.push_back(answer);
        }
        return got;
    });
    Pump([&] { return answers.wait_for(0ms) == std::future_status::ready; }, 20s);
    for (const std::string& a : answers.get()) {
        const size_t at = a.find("\r\n\r\n");
        EXPECT_TRUE(at != std::string::npos && a.substr(at + 4) == m_bytes) << a.substr(0, 80);
    }
    EXPECT_EQ(m_server->Downloads().size(), phones.size());
}

// The answer comes from the request's head: a body is never read, the
// connection is closed instead, whatever the address.
TEST_F(ShareServerOnItsNetwork, ABodyIsNotRead) {
    Start(m_file);
    constexpr size_t kSent = 64 << 20;  // far more than every buffer on the way holds
    const struct {
        std::string head;
    } cases[] = {
        {"POST /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1500000000\r\n\r\n"},
        {Request("POST") + "Content-Length: 1500000000\r\n\r\n"},
        {Request("GET") + "Content-Length: 1500000000\r\n\r\n"},
        {Request("PUT") + "Transfer-Encoding: chunked\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const uint64_t readBefore = m_server->BytesRead();
        const int fd = ConnectFrom("127.0.0.2", Port());
        ASSERT_GE(fd, 0);
        Blocking(fd);
        const timeval wait{10, 0};  // only so that a server that stops reading cannot hang the test
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        auto sent = std::async(std::launch::async, [&] {
            std::string chunk = c.head;
            size_t total = 0;
            int error = 0;
            while (total < kSent) {
                const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n < 0) {
                    error = errno;
                    break;
                }
                total += static_cast<size_t>(n);
                chunk.assign(1 << 20, 'b');
            }
            return std::make_pair(total, error);
        });
        Pump([&] { return sent.wait_for(0ms) == std::future_status::ready; }, 30s);
        const auto [total, error] = sent.get();
        close(fd);
        EXPECT_LT(total, kSent) << "the server took the whole body";
        EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << strerror(error);
        EXPECT_LT(m_server->BytesRead() - readBefore, 1u << 20);
    }
    EXPECT_TRUE(m_server->Downloads().empty());
}

// Ranges that overlap or lie close are merged; past a few parts the whole
// file is given; never much more than the file goes out.
TEST_F(ShareServerOnItsNetwork, RangesAreMergedAndBounded) {
    Start(m_file);
    std::string overlapping, scattered;
    for (int i = 0; i < 400; ++i)
        overlapping += (i ? "," : "") + std::to_string(i) + "-" + std::to_string(60000 + i);
    for (int i = 0; i < 100; ++i)
        scattered += (i ? "," : "") + std::to_string(i * 700) + "-" + std::to_string(i * 700 + 9);
    const size_t size = m_bytes.size();
    const struct {
        std::string range;
        long status;
        std::string contentRange;  // for one part
        std::string body;          // for one part or the whole file
    } cases[] = {
        {overlapping, 206, "bytes 0-60399/70000", m_bytes.substr(0, 60400)},
        {"0-99,50-199,200-299", 206, "bytes 0-299/70000", m_bytes.substr(0, 300)},
        {scattered, 200, "", m_bytes},
        {"0-9,1000-1009,-10", 206, "", ""},
    };
    for (const auto& c : cases) {
        const Reply r = Fetch(Url(), "GET", c.range);
        SCOPED_TRACE(c.range.substr(0, 40));
        ASSERT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.status, c.status);
        EXPECT_LE(r.body.size(), 2 * size);
        EXPECT_EQ(r.Header("Content-Range"), c.contentRange);
        if (!c.body.empty()) {
            EXPECT_TRUE(r.body == c.body) << r.body.size() << " bytes";
        } else {
            EXPECT_EQ(r.Header("Content-Type").rfind("multipart/byteranges; boundary=", 0), 0u) << r.headers;
            for (const std::string& part : {m_bytes.substr(0, 10), m_bytes.substr(1000, 10), m_bytes.substr(size - 10)})
                EXPECT_NE(r.body.find(part), std::string::npos);
            EXPECT_NE(r.body.find("Content-Range: bytes 1000-1009/70000"), std::string::npos);
            EXPECT_LT(r.body.size(), 1000u);
        }
    }
}

// A room full of phones: 50 connecting at once all wait in the listening
// queue, even before the server takes any, and all get the file.
TEST_F(ShareServerOnItsNetwork, FiftyPhonesAtOnceAllGetTheFile) {
    Start(m_file);
    constexpr int kPhones = 50;
    std::vector<int> phones;
    for (int i = 0; i < kPhones; ++i) {
        const int fd = ConnectFrom("127.0.2." + std::to_string(1 + i), Port());
        ASSERT_GE(fd, 0);
        phones.push_back(fd);
    }
    // The system alone makes the connections: the server's loop does not
    // turn meanwhile.
    int connected = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    std::vector<bool> done(kPhones, false);
    while (connected < kPhones && std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < kPhones; ++i) {
            pollfd p{phones[i], POLLOUT, 0};
            if (!done[i] && poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(phones[i], SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) done[i] = true, ++connected;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(connected, kPhones) << "the listening queue holds too few";

    auto fetched = std::async(std::launch::async, [&] {
        const std::string request = Request() + "\r\n";
        std::vector<std::string> answers(kPhones);
        for (int fd : phones) {
            Blocking(fd);
            (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        }
        for (int i = 0; i < kPhones; ++i) {
            const timeval wait{10, 0};
            setsockopt(phones[i], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char buffer[16384];
            ssize_t n;
            while ((n = recv(phones[i], buffer, sizeof buffer, 0)) > 0) answers[i].append(buffer, n);
            close(phones[i]);
        }
        return answers;
    });
    Pump([&] { return fetched.wait_for(0ms) == std::future_status::ready; }, 60s);
    const std::vector<std::string> answers = fetched.get();
    for (int i = 0; i < kPhones; ++i) {
        const size_t at = answers[i].find("\r\n\r\n");
        EXPECT_EQ(answers[i].rfind("HTTP/1.1 200", 0), 0u) << "phone " << i;
        EXPECT_TRUE(at != std::string::npos && answers[i].substr(at + 4) == m_bytes) << "phone " << i;
    }
    EXPECT_EQ(m_server->Downloads().size(), static_cast<size_t>(kPhones));
}

TEST(ShareAddresses, OnlyPrivateAddressesOnePerNetworkIpv4First) {
    // A value left in the environment could widen the filter and change the results below.
    unsetenv("VELMORA_SHARE_NETWORKS");
    const AddressFilter local = LocalNetworkFilter();
    struct {
        const char* address;
        bool offered;
    } cases[] = {
        {"192.168.1.20", true}, {"10.1.2.3", true},      {"172.16.0.9", true},   {"172.31.255.1", true},
        {"172.32.0.1", false},  {"8.8.8.8", false},      {"127.0.0.1", false},   {"169.254.3.4", false},
        {"100.64.0.1", false},  {"192.0.2.7", false},    {"fd12:3456::1", true}, {"fc00::5", true},
        {"fe80::1", false},     {"2001:db8::1", false},  {"::1", false},         {"not an address", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local({"eth0", c.address, std::string(c.address).find(':') != std::string::npos}), c.offered)
            << c.address;
    EXPECT_FALSE(local({"lo", "10.0.0.1", false})) << "nothing on the loopback interface";

    setenv("VELMORA_SHARE_NETWORKS", "192.0.2.0/24, 2001:db8::/32", 1);
    const AddressFilter widened = LocalNetworkFilter();
    // Unset before the filter is used, so the checks below also show that the networks were read
    // when it was built.
    unsetenv("VELMORA_SHARE_NETWORKS");
    EXPECT_TRUE(widened({"eth0", "192.0.2.7", false}));
    EXPECT_TRUE(widened({"eth0", "2001:db8::1", true}));
    EXPECT_FALSE(widened({"eth0", "198.51.100.1", false}));

    // On wlan0 the IPv4 address wins though an IPv6 one is listed before it; vpn0 has only IPv6
    // and keeps that. The public address on eth0 drops out, and so do docker0 and virbr0 although
    // theirs are in private ranges.
    const std::vector<NetworkAddress> all{
        {"lo", "127.0.0.1", false, false},       {"wlan0", "fd00::20", true, true},
        {"wlan0", "192.168.1.20", false, true},  {"wlan0", "fd00::21", true, true},
        {"eth0", "203.0.113.5", false, false},   {"docker0", "172.17.0.1", false, false},
        {"vpn0", "fd99::2", true, false},      {"virbr0", "192.168.122.1", false, false},
        {"eth1", "10.0.0.7", false, false},
    };
    std::vector<std::string> picked;
    for (const auto& a : PickShareAddresses(all, local)) picked.push_back(a.interfaceName + " " + a.address);
    EXPECT_EQ(picked, (std::vector<std::string>{"wlan0 192.168.1.20", "vpn0 fd99::2", "eth1 10.0.0.7"}));
}

TEST(MediaType, ByExtension) {
    EXPECT_EQ(MediaTypeForFile("a - ringtone.mp3"), "audio/mpeg");
    EXPECT_EQ(MediaTypeForFile("A.MP3"), "audio/mpeg");
    EXPECT_EQ(MediaTypeForFile("a.m4r"), "audio/mp4");
    EXPECT_EQ(MediaTypeForFile("a.ogg"), "audio/ogg");
    // Only the last extension counts, and an unknown one falls back to plain bytes.
    EXPECT_EQ(MediaTypeForFile("a.mp3.txt"), "application/octet-stream");
    EXPECT_EQ(MediaTypeForFile("noext"), "application/octet-stream");
}

// The modules, drawn as a picture, read back by a QR reader.
TEST(QrModules, ReadBackAsTheAddress) {
    if (system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg is not installed";
    const std::string url = "http://192.168.178.33:43117/0123456789abcdef0123456789abcdef/"
                            "Caf%C3%A9%20-%20ringtone%200m05s-0m35s.mp3";
    const auto rows = QrModules(url);
    ASSERT_FALSE(rows.empty());
    const int n = static_cast<int>(rows.size());
    EXPECT_EQ((n - 17) % 4, 0) << "a QR code is 17 + 4 × version modules wide";
    // Fatal, because the drawing below indexes every row up to n.
    for (const auto& r : rows) ASSERT_EQ(static_cast<int>(r.size()), n);

    testing::TempDir dir{"velmora-qr"};
    const fs::path pbm = dir / "code.pbm";
    // Each module becomes 4 by 4 pixels, inside the empty border of 4 modules that QR readers rely
    // on. For n = 41 the side is (41 + 8) * 4 = 196 pixels.
    const int scale = 4, quiet = 4, side = (n + 2 * quiet) * scale;
    std::ofstream out(pbm);
    out << "P1\n" << side << " " << side << "\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Maps a pixel to its module: y = 16 gives 16 / 4 - 4 = 0, the first row, while y = 0
            // gives -4, which lies in the border and stays light.
            const int my = y / scale - quiet, mx = x / scale - quiet;
            const bool dark = my >= 0 && my < n && mx >= 0 && mx < n && rows[my][mx] == '1';
            out << (dark ? "1 " : "0 ");
        }
        out << "\n";
    }
    // Flushes the picture to disk before the reader opens it.
    out.close();
    FILE* p = popen(("zbarimg --quiet --raw '" + pbm.string() + "' 2>/dev/null").c_str(), "r");
    ASSERT_TRUE(p);
    std::string read;
    char buf[512];
    while (size_t got = fread(buf, 1, sizeof buf, p)) read.append(buf, got);
    pclose(p);
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
    EXPECT_EQ(read, url);
}

}  // namespace
}  // namespace velmora
