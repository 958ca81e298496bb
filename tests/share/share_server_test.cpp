// The one-file server on loopback: what a phone's browser gets for the
// right address, and what anything else gets; the end of sharing; which of
// the computer's addresses are offered; the QR modules read back.
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "share/local_networks.h"
#include "share/media_type.h"
#include "share/qr_modules.h"
#include "share/share_server.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;
    std::string body;
    std::string Header(const std::string& name) const {
        // Case-insensitive search for "\r\n<name>: value".
        std::string lower = headers, key = "\n" + name + ":";
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find(key);
        if (at == std::string::npos) return "";
        size_t from = at + key.size();
        while (from < headers.size() && headers[from] == ' ') ++from;
        return headers.substr(from, headers.find('\r', from) - from);
    }
};

size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

class ShareServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_file = m_dir / "Song - ringtone 0m05s-0m35s.mp3";
        std::string bytes;
        for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
        testing::WriteText(m_file, bytes);
        m_bytes = bytes;
    }
    void TearDown() override {
        m_server.reset();
        while (g_main_context_iteration(m_context, FALSE)) {}
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    static std::vector<NetworkAddress> Loopback() { return {{"lo", "127.0.0.1", false, false}}; }

    void Start(const fs::path& file, std::chrono::milliseconds lifetime = ShareServer::kLifetime) {
        std::string error;
        m_server = ShareServer::Start(file, Loopback(), &error, lifetime);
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

    template <typename Until>
    void Pump(Until until, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!until() && std::chrono::steady_clock::now() < end) {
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
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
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
    EXPECT_EQ(Fetch(url).code, CURLE_COULDNT_CONNECT);

    Start(m_file, 300ms);
    const std::string second = Url();
    EXPECT_NE(second, url) << "each sharing has a token of its own";
    EXPECT_GT(m_server->Left().count(), 0);
    Pump([&] { return !m_server->Running(); }, 5s);
    EXPECT_EQ(m_server->Ended(), ShareServer::End::TimeUp);
    EXPECT_EQ(m_server->Left().count(), 0);
    EXPECT_EQ(Fetch(second).code, CURLE_COULDNT_CONNECT);
}

TEST_F(ShareServerTest, TheFileIsReadOnceWhenSharingStarts) {
    Start(m_file);
    testing::WriteText(m_file, "changed");
    EXPECT_TRUE(Fetch(Url()).body == m_bytes);
}

TEST_F(ShareServerTest, NamesOutsideAsciiTravelEncoded) {
    const fs::path file = m_dir / "Café déjà – ringtone.ogg";
    testing::WriteText(file, "OggS and more");
    Start(file);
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
    EXPECT_FALSE(ShareServer::Start(m_file, {}, &error));
    EXPECT_NE(error.find("not connected to a local network"), std::string::npos) << error;
}

TEST(ShareAddresses, OnlyPrivateAddressesOnePerNetworkIpv4First) {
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
    unsetenv("VELMORA_SHARE_NETWORKS");
    EXPECT_TRUE(widened({"eth0", "192.0.2.7", false}));
    EXPECT_TRUE(widened({"eth0", "2001:db8::1", true}));
    EXPECT_FALSE(widened({"eth0", "198.51.100.1", false}));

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
    for (const auto& r : rows) ASSERT_EQ(static_cast<int>(r.size()), n);

    testing::TempDir dir{"velmora-qr"};
    const fs::path pbm = dir / "code.pbm";
    const int scale = 4, quiet = 4, side = (n + 2 * quiet) * scale;
    std::ofstream out(pbm);
    out << "P1\n" << side << " " << side << "\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int my = y / scale - quiet, mx = x / scale - quiet;
            const bool dark = my >= 0 && my < n && mx >= 0 && mx < n && rows[my][mx] == '1';
            out << (dark ? "1 " : "0 ");
        }
        out << "\n";
    }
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
