// The program's bridge server against hostile peers: one that never reads
// its answers, one that announces a huge frame, and more connections than
// the server keeps.  The server runs on this thread's main loop, as in the
// program; the peers are plain sockets.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/dispatch/external_dispatch.h"
#include "bridge/bridge_server.h"
#include "app/velmora_dlg.h"
#include "bridge/bridge_socket.h"
#include "bridge/frame.h"
#include "tests/support/fake_host.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Request(const std::string& name, std::vector<Variant> args = {}, uint16_t flags = DISPATCH_METHOD) {
    return frame::EncodeRequest({name, flags, std::move(args)});
}

// Reads one answer from a blocking socket; false at the end of the stream.
bool ReadAnswer(int fd, frame::Answer* answer) {
    std::string in;
    if (!bridge_socket::ReadFrame(fd, &in)) return false;
    return frame::DecodeAnswer(reinterpret_cast<const uint8_t*>(in.data()) + 4, in.size() - 4, answer);
}

// Reads `n` answers that may come in one piece; false at the end of the
// stream or on a broken answer.
bool ReadAnswers(int fd, std::vector<frame::Answer>* answers, size_t n) {
    std::string in;
    char buf[4096];
    while (answers->size() < n) {
        uint32_t payload = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(in.data());
        if (frame::PeekFrame(data, in.size(), &payload) == frame::Peek::Ready) {
            frame::Answer a;
            if (!frame::DecodeAnswer(data + frame::kHeaderSize, payload, &a)) return false;
            answers->push_back(a);
            in.erase(0, frame::kHeaderSize + payload);
            continue;
        }
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0) return false;
        in.append(buf, static_cast<size_t>(got));
    }
    return true;
}

// True when the server has closed `fd` (the stream ends).
bool Closed(int fd) {
    char c;
    return recv(fd, &c, 1, 0) == 0;
}

class BridgeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velmora-bridgeserver-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        dlg_ = std::make_unique<CVelmoraDlg>("/opt/velmora");
        dlg_->SetHost(&host_);
        ext_ = std::make_unique<CExternalDispatch>([this] { return dlg_.get(); });
    }
    void TearDown() override {
        server_.reset();
        ext_.reset();
        dlg_.reset();
        fs::remove_all(dir_);
    }
    void StartServer(BridgeServer::Limits limits, IAnyThreadDispatch* anyThread = nullptr) {
        server_ = std::make_unique<BridgeServer>(ext_.get(), anyThread, limits);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
    }
    int Connect() {
        int fd = bridge_socket::Connect(server_->SocketPath());
        EXPECT_GE(fd, 0);
        return fd;
    }
    // Runs the main loop (the server) until `done` holds; a generous limit
    // only keeps a broken server from hanging the test.
    bool RunUntil(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // A blocking peer on its own thread while the server runs here.
    bool RunPeer(const std::function<void()>& peer) {
        std::atomic<bool> finished{false};
        std::thread t([&] {
            peer();
            finished = true;
        });
        bool ok = RunUntil([&] { return finished.load(); });
        t.join();
        return ok;
    }

    fs::path dir_;
    testing::FakeHost host_;
    std::unique_ptr<CVelmoraDlg> dlg_;
    std::unique_ptr<CExternalDispatch> ext_;
    std::unique_ptr<BridgeServer> server_;
};

// A peer that sends many calls with large answers and reads none of them
// holds up neither the program nor another page; when it reads at last, it
// gets every answer whole and in order.
TEST_F(BridgeServerTest, APeerThatDoesNotReadHoldsUpNothing) {
    StartServer({});
    const std::string big(1 << 20, 'v');
    dlg_->m_pageDialog.strValue = big;  // DTE_GetDialogArgument answers 1 MiB
    int hostile = Connect();
    const int calls = 20;
    std::string burst;
    for (int i = 0; i < calls; ++i) burst += Request("DTE_GetDialogArgument");
    ASSERT_EQ(send(hostile, burst.data(), burst.size(), MSG_NOSIGNAL), static_cast<ssize_t>(burst.size()));
    // The server has answered what the socket takes and stopped there.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);

    int good = Connect();
    frame::Answer version;
    ASSERT_TRUE(RunPeer([&] {
        std::string req = Request("DTE_GetVersion");
        ASSERT_TRUE(bridge_socket::WriteAll(good, req.data(), req.size(), -1));
        ASSERT_TRUE(ReadAnswer(good, &version));
    }));
    EXPECT_EQ(version.result, Variant::Bstr("300"));
    EXPECT_EQ(server_->PeerPids().size(), 2u);

    int received = 0;
    ASSERT_TRUE(RunPeer([&] {
        frame::Answer a;
        while (received < calls && ReadAnswer(hostile, &a) && a.result.bstrVal == big) ++received;
    }));
    EXPECT_EQ(received, calls);
    close(good);
    close(hostile);
}

TEST_F(BridgeServerTest, FramesLargerThanACallAreRefusedUnread) {
    StartServer({32, 1024});
    // At the limit: served.
    std::string atLimit = Request("DTE_SetDialogRetValue", {Variant::Bstr("")});
    const size_t fill = 1024 - (atLimit.size() - frame::kHeaderSize);
    atLimit = Request("DTE_SetDialogRetValue", {Variant::Bstr(std::string(fill, 'x'))});
    ASSERT_EQ(atLimit.size() - frame::kHeaderSize, 1024u);
    int fd = Connect();
    frame::Answer a;
    ASSERT_TRUE(RunPeer([&] {
        ASSERT_TRUE(bridge_socket::WriteAll(fd, atLimit.data(), atLimit.size(), -1));
        ASSERT_TRUE(ReadAnswer(fd, &a));
    }));
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(dlg_->m_pageDialog.strValue, std::string(fill, 'x'));

    // One byte past it, and a header that announces 4 GiB: the connection
    // ends as soon as the header is in, without waiting for the rest.
    for (uint32_t announced : {1025u, 0xFFFFFFFFu}) {
        int peer = Connect();
        std::string header(4, '\0');
        for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((announced >> (8 * i)) & 0xFF);
        header += "Q\x01";
        ASSERT_EQ(send(peer, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
        bool closed = false;
        ASSERT_TRUE(RunPeer([&] { closed = Closed(peer); }));
        EXPECT_TRUE(closed) << announced;
        close(peer);
    }
    close(fd);
}

TEST_F(BridgeServerTest, ConnectionsPastTheCapAreClosedAndRoomComesBack) {
    StartServer({3, 4u << 20});
    int kept[3];
    for (int& fd : kept) fd = Connect();
    ASSERT_TRUE(RunUntil([&] { return server_->PeerPids().size() == 3; }));
    int extra = Connect();
    bool closed = false;
    ASSERT_TRUE(RunPeer([&] { closed = Closed(extra); }));
    EXPECT_TRUE(closed);
    close(extra);
    EXPECT_EQ(server_->PeerPids().size(), 3u);

    // The kept ones are served; when one goes, a new one gets in.
    frame::Answer a;
    ASSERT_TRUE(RunPeer([&] {
        std::string req = Request("DTE_GetVersion");
        ASSERT_TRUE(bridge_socket::WriteAll(kept[2], req.data(), req.size(), -1));
        ASSERT_TRUE(ReadAnswer(kept[2], &a));
    }));
    EXPECT_EQ(a.result, Variant::Bstr("300"));
    close(kept[0]);
    ASSERT_TRUE(RunUntil([&] { return server_->PeerPids().size() == 2; }));
    int late = Connect();
    ASSERT_TRUE(RunPeer([&] {
        std::string req = Request("DTE_GetVersion");
        ASSERT_TRUE(bridge_socket::WriteAll(late, req.data(), req.size(), -1));
        ASSERT_TRUE(ReadAnswer(late, &a));
    }));
    EXPECT_EQ(a.result, Variant::Bstr("300"));
    close(late);
    close(kept[1]);
    close(kept[2]);
}

// Out of descriptors, a pending connection keeps the socket readable; the
// server stops watching it for a while instead of trying again at once (which
// would keep the processor busy), and takes the connection when it can.
TEST_F(BridgeServerTest, OutOfDescriptorsAcceptingWaitsInsteadOfSpinning) {
    StartServer({});
    // One connection served and closed first: its objects' types are then
    // known to the undefined-behaviour checker, which needs a descriptor of
    // its own to look at a type it meets for the first time.
    {
        const int fd = Connect();
        ASSERT_TRUE(RunUntil([&] { return server_->PeerPids().size() == 1; }));
        frame::Answer a;
        ASSERT_TRUE(RunPeer([&] {
            std::string req = Request("DTE_GetVersion");
            ASSERT_TRUE(bridge_socket::WriteAll(fd, req.data(), req.size(), -1));
            ASSERT_TRUE(ReadAnswer(fd, &a));
        }));
        close(fd);
        ASSERT_TRUE(RunUntil([&] { return server_->PeerPids().empty(); }));
    }
    int clients[3];
    for (int& fd : clients) fd = Connect();  // all pending: the loop has not run
    int lowestFree = dup(0);
    close(lowestFree);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;  // room for one more
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int dispatched = 0;
    const int rounds = 200;
    for (int i = 0; i < rounds; ++i) {
        if (g_main_context_iteration(nullptr, FALSE)) ++dispatched;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(server_->PeerPids().size(), 1u);
    EXPECT_LT(dispatched, rounds / 4) << "the server kept trying to accept";

    // With descriptors again, the waiting connections get in and are served.
    ASSERT_TRUE(RunUntil([&] { return server_->PeerPids().size() == 3; }));
    for (int fd : clients) {
        frame::Answer a;
        ASSERT_TRUE(RunPeer([&] {
            std::string req = Request("DTE_GetVersion");
            ASSERT_TRUE(bridge_socket::WriteAll(fd, req.data(), req.size(), -1));
            ASSERT_TRUE(ReadAnswer(fd, &a));
        }));
        EXPECT_EQ(a.result, Variant::Bstr("300"));
        close(fd);
    }
}

// A call that opens a page dialog leaves its web process running, so the
// dialog may share that process; not so when the page says its process is
// held (its timers cannot run there), and the call is carried out as usual.
TEST_F(BridgeServerTest, APageDialogCallBlocksItsProcessOnlyWhenThePageSaysSo) {
    StartServer({});
    struct {
        uint16_t flags;
        bool blocking;
    } cases[] = {{DISPATCH_METHOD, false}, {DISPATCH_METHOD | frame::kCallerBlocked, true}};
    for (const auto& c : cases) {
        bool blockingWhileOpen = !c.blocking;
        host_.whilePageDialogOpen = [&](PageDialogInfo&) {
            blockingWhileOpen = BridgeServer::BlockingCallInProgress();
        };
        int fd = Connect();
        const std::string req = Request("DTE_ShowModalDialog",
                                        {Variant::Bstr("T"), Variant::Bstr("/p.html"), Variant::Bstr("arg"),
                                         Variant::I4(0), Variant::I4(0), Variant::I4(100), Variant::I4(100)},
                                        c.flags);
        frame::Answer answer;
        ASSERT_TRUE(RunPeer([&] {
            ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
            ASSERT_TRUE(ReadAnswer(fd, &answer));
        }));
        EXPECT_EQ(answer.hr, S_OK) << c.flags;
        EXPECT_EQ(answer.result, Variant::Bstr("arg")) << c.flags;
        EXPECT_EQ(blockingWhileOpen, c.blocking) << c.flags;
        EXPECT_FALSE(BridgeServer::BlockingCallInProgress());
        close(fd);
    }
}

// Status reads and constants are answered on the server's own thread while
// the main loop does not run at all; a call for the user-interface thread
// holds back the calls sent after it on its connection, and its effect is
// what they see.
TEST_F(BridgeServerTest, StatusReadsAreAnsweredWithoutTheMainLoopAndInOrder) {
    ext_->AnswerOnAnyThreadFrom(dlg_->m_jobs);
    StartServer({}, ext_.get());
    Store(dlg_->m_jobs->m_tsStatus, 1);
    Store(dlg_->m_jobs->m_songLength, 24000);
    int fd = Connect();
    ASSERT_TRUE(RunUntil([&] { return server_->PeerPids().size() == 1; }));  // accepted on the main loop
    struct {
        const char* name;
        uint16_t flags;
        Variant result;
    } reads[] = {
        {"DTE_tsStatus", DISPATCH_PROPERTYGET, Variant::Int(1)},
        {"DTE_songLength", DISPATCH_PROPERTYGET | frame::kCallerBlocked, Variant::Int(24000)},
        {"DTE_tsStatus", DISPATCH_METHOD, Variant::Empty()},  // a property called as a method
        {"DTE_IsDTE", DISPATCH_PROPERTYGET, Variant::Bool(true)},
        {"DTE_GetVersion", DISPATCH_METHOD, Variant::Bstr("300")},
    };
    for (const auto& r : reads) {
        const std::string req = Request(r.name, {}, r.flags);
        frame::Answer a;
        ASSERT_TRUE(bridge_socket::WriteAll(fd, req.data(), req.size(), -1));
        ASSERT_TRUE(ReadAnswer(fd, &a)) << r.name;  // the main loop is not run
        EXPECT_EQ(a.hr, S_OK) << r.name;
        EXPECT_EQ(a.result, r.result) << r.name;
    }

    // A page that sends its next calls before the answer (no page does, but
    // a peer may): the dialog value is set on the user-interface thread,
    // then read there, and the status read after it waits its turn too.
    const std::string burst = Request("DTE_SetDialogRetValue", {Variant::Bstr("chosen")}) +
                              Request("DTE_GetVersion") + Request("DTE_tsStatus", {}, DISPATCH_PROPERTYGET);
    ASSERT_TRUE(bridge_socket::WriteAll(fd, burst.data(), burst.size(), -1));
    std::this_thread::sleep_for(100ms);
    char c;
    EXPECT_LT(recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT), 0) << "answered before the call ahead of it";
    EXPECT_EQ(dlg_->m_pageDialog.strValue, "");
    std::vector<frame::Answer> answers;
    ASSERT_TRUE(RunPeer([&] { ASSERT_TRUE(ReadAnswers(fd, &answers, 3)); }));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(dlg_->m_pageDialog.strValue, "chosen");
    EXPECT_EQ(answers[0].result, Variant::Empty());
    EXPECT_EQ(answers[1].result, Variant::Bstr("300"));
    EXPECT_EQ(answers[2].result, Variant::Int(1));

    // When the peer goes, the main loop learns it from the server's thread.
    close(fd);
    EXPECT_TRUE(RunUntil([&] { return server_->PeerPids().empty(); }));
    ext_->AnswerOnAnyThreadFrom(nullptr);
}

}  // namespace
}  // namespace velmora
