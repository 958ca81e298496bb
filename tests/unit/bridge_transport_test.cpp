// The page bridge without a web view: the frame format, the program-side
// call through CExternalDispatch, the own-pages check and the socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/dispatch/external_dispatch.h"
#include "app/velmora_dlg.h"
#include "bridge/bridge_call.h"
#include "bridge/bridge_socket.h"
#include "bridge/frame.h"
#include "bridge/page_origin.h"
#include "tests/support/dispatch_fixture.h"
#include "tests/support/recording_dlg.h"
#include "tests/support/wait.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Only borrows the string's storage, so the string has to outlive the pointer and stay unchanged
// while it is in use.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Sends a request through encoder, PeekFrame and decoder. The length PeekFrame reports leaves out
// the header, so the decoder starts kHeaderSize bytes in. The checks are EXPECT because gtest's
// ASSERT macros can't be used in a function that returns a value.
frame::Request RoundTrip(const frame::Request& in) {
    std::string wire = frame::EncodeRequest(in);
    uint32_t payload = 0;
    EXPECT_EQ(frame::PeekFrame(Bytes(wire), wire.size(), &payload), frame::Peek::Ready);
    EXPECT_EQ(payload + frame::kHeaderSize, wire.size());
    frame::Request out;
    EXPECT_TRUE(frame::DecodeRequest(Bytes(wire) + frame::kHeaderSize, payload, &out));
    return out;
}

TEST(Frame, RequestsAndAnswersSurviveTheWire) {
    frame::Request req;
    req.name = "DTE_MakeRingtone";
    req.flags = DISPATCH_METHOD;
    // The last text needs its explicit length of 3: built from the bare literal it would end at
    // the zero byte and no longer test embedded zeros.
    req.args = {Variant::Bstr("a b \xc3\xa9.mp3"), Variant::Bstr(""), Variant::I4(-125), Variant::I4(325),
                Variant::R8(2.5), Variant::Bool(true), Variant::Empty(), Variant::Int(7),
                Variant::R8(-0.0), Variant::Bstr(std::string("x\0y", 3))};
    frame::Request out = RoundTrip(req);
    EXPECT_EQ(out.name, req.name);
    EXPECT_EQ(out.flags, req.flags);
    EXPECT_EQ(out.args, req.args);
    // Floating-point comparison treats -0.0 and 0.0 as equal, so a lost sign would pass an
    // equality check; the ninth argument's sign bit is looked at directly.
    EXPECT_TRUE(std::signbit(out.args[8].dblVal));

    for (const frame::Answer& a : {frame::Answer{S_OK, Variant::Bstr("300")},
                                   frame::Answer{S_OK, Variant::Bool(false)},
                                   frame::Answer{S_OK, Variant::Int(-1)},
                                   frame::Answer{DISP_E_BADPARAMCOUNT, Variant::Empty()}}) {
        std::string wire = frame::EncodeAnswer(a);
        uint32_t payload = 0;
        ASSERT_EQ(frame::PeekFrame(Bytes(wire), wire.size(), &payload), frame::Peek::Ready);
        frame::Answer back;
        ASSERT_TRUE(frame::DecodeAnswer(Bytes(wire) + 4, payload, &back));
        EXPECT_EQ(back.hr, a.hr);
        EXPECT_EQ(back.result, a.result);
    }
}

TEST(Frame, ArgumentsPastTheLimitAreDropped) {
    // RoundTrip also expects the decode to succeed. Since a count of kMaxArgs + 1 is refused by
    // the decoder (see MalformedPayloadsAreRefused), the five surplus values have to go while
    // encoding.
    frame::Request req{"DTE_IsDTE", DISPATCH_METHOD, std::vector<Variant>(frame::kMaxArgs + 5, Variant::I4(1))};
    EXPECT_EQ(RoundTrip(req).args.size(), frame::kMaxArgs);
}

TEST(Frame, StreamsNeedWholeFrames) {
    std::string wire = frame::EncodeRequest({"DTE_GetVersion", DISPATCH_METHOD, {}});
    uint32_t payload = 0;
    // Tries every proper prefix, from no bytes at all to one byte short, so cuts inside the length
    // header count as incomplete too, not as bad.
    for (size_t cut = 0; cut < wire.size(); ++cut)
        EXPECT_EQ(frame::PeekFrame(Bytes(wire), cut, &payload), frame::Peek::NeedMore) << cut;
    // Read as a length in either byte order this is 4294967295. It has to be refused from the
    // header alone; answering NeedMore would keep a reader waiting for a payload that size.
    std::string huge = "\xff\xff\xff\xff";
    EXPECT_EQ(frame::PeekFrame(Bytes(huge), huge.size(), &payload), frame::Peek::Bad);
}

TEST(Frame, MalformedPayloadsAreRefused) {
    std::string good = frame::EncodeRequest({"DTE_SetTEPhone", DISPATCH_METHOD, {Variant::Bstr("123")}});
    // DecodeRequest takes the payload without its four-byte length header.
    std::string p = good.substr(4);
    auto bad = [](std::string s) {
        frame::Request r;
        return !frame::DecodeRequest(Bytes(s), s.size(), &r);
    };
    // The untouched payload must decode first; otherwise the refusals below could have some other
    // cause than the damage done to each copy.
    ASSERT_FALSE(bad(p));
    EXPECT_TRUE(bad(""));
    EXPECT_TRUE(bad("A" + p.substr(1)));           // an answer, not a request
    EXPECT_TRUE(bad(p + "x"));                     // trailing bytes
    for (size_t cut = 0; cut < p.size(); ++cut) EXPECT_TRUE(bad(p.substr(0, cut))) << cut;
    std::string badTag = p;
    // Offset 21: one kind byte, two fields of two bytes, the 14 letters of DTE_SetTEPhone and the
    // two-byte argument count come before the first value.
    badTag[1 + 2 + 2 + 14 + 2] = 99;               // the first value's tag
    EXPECT_TRUE(bad(badTag));
    std::string longText = p;
    // One byte past the tag lies the text length. The text "123" has 3 bytes, so a claimed 100
    // would run beyond the payload.
    longText[1 + 2 + 2 + 14 + 2 + 1] = 100;        // text length past the end
    EXPECT_TRUE(bad(longText));
    std::string badBool = frame::EncodeRequest({"x", 1, {Variant::Bool(true)}}).substr(4);
    // A Bool's value is the payload's last byte here; only 0 and 1 are meant to pass, so 2 is
    // refused rather than taken as true.
    badBool.back() = 2;
    EXPECT_TRUE(bad(badBool));
    std::string manyArgs = frame::EncodeRequest({"x", 1, {}}).substr(4);
    // With no arguments the two-byte count ends the payload, which puts its first byte at size -
    // 2.
    manyArgs[manyArgs.size() - 2] = static_cast<char>(frame::kMaxArgs + 1);
    EXPECT_TRUE(bad(manyArgs));
}

class BridgeCallTest : public testing::DispatchFixture<testing::RecordingDlg> {
protected:
    frame::Answer Call(const std::string& name, uint16_t flags, std::vector<Variant> args = {}) {
        // Through the wire format, as a page's call arrives.
        std::string wire = frame::EncodeRequest({name, flags, std::move(args)});
        frame::Request req;
        EXPECT_TRUE(frame::DecodeRequest(Bytes(wire) + 4, wire.size() - 4, &req));
        return CallExternal(*disp_, req);
    }
};

TEST_F(BridgeCallTest, ScriptOrderArgumentsReachTheHandlerInOrder) {
    // IDispatch takes its arguments last first, so CallExternal has to keep the script's order
    // across that convention. Four distinct values make any swap visible in the recorded call.
    frame::Answer a = Call("DTE_MakeRingtone", DISPATCH_METHOD,
                           {Variant::Bstr("in.mp3"), Variant::Bstr("out.mp3"), Variant::I4(125), Variant::I4(325)});
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.result, Variant::Bool(true));
    EXPECT_EQ(dlg_->calls, std::vector<std::string>{"MakeRingtone(in.mp3,out.mp3,125,325)"});
}

TEST_F(BridgeCallTest, NamesFlagsAndResults) {
    dlg_->m_clFileName = "/music/a song.mp3";
    EXPECT_EQ(Call("DTE_clFileName", DISPATCH_PROPERTYGET).result, Variant::Bstr("/music/a song.mp3"));
    // The second read comes back empty: getting this property hands the file name out once and
    // clears it.
    EXPECT_EQ(Call("DTE_clFileName", DISPATCH_PROPERTYGET).result, Variant::Bstr(""));
    EXPECT_EQ(Call("DTE_IsDTE", DISPATCH_PROPERTYGET).result, Variant::Bool(true));
    EXPECT_EQ(Call("DTE_IsDTE", DISPATCH_METHOD).result, Variant::Bool(true));
    EXPECT_EQ(Call("DTE_GetVersion", DISPATCH_METHOD).result, Variant::Bstr("GetVersion answer"));
    // The flags matter for this name: a property read gives Int(0), a method call an empty result.
    // DTE_IsDTE above answers the same both ways.
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_PROPERTYGET).result, Variant::Int(0));
    EXPECT_EQ(Call("DTE_tsStatus", DISPATCH_METHOD).result, Variant::Empty());
    // Names are matched with their case, so the lower-case spelling of DTE_IsDTE is unknown.
    frame::Answer unknown = Call("dte_isdte", DISPATCH_METHOD);
    EXPECT_EQ(unknown.hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(Call("DTE_SetTEPhone", DISPATCH_METHOD).hr, DISP_E_BADPARAMCOUNT);
    // The recording dialog gives this number back as the message box's answer, which must reach
    // the page as an Int.
    dlg_->number = 7;
    frame::Answer box = Call("DTE_MessageBox", DISPATCH_METHOD, {Variant::Bstr("Sure?"), Variant::I4(4)});
    EXPECT_EQ(box.result, Variant::Int(7));
    EXPECT_EQ(dlg_->calls.back(), "MessageBox(Sure?,4)");
}

class PageOriginTest : public ::testing::Test {
protected:
    // Builds the program folder "prog", a neighbour whose name merely begins the same, and a
    // folder outside. One link leads from inside prog to outside, the other from outside into
    // prog.
    void SetUp() override {
        fs::create_directories(root_ / "prog/res");
        fs::create_directories(root_ / "prog-evil");
        fs::create_directories(root_ / "outside");
        for (auto p : {"prog/res/page.html", "prog/res/a b.html", "prog-evil/page.html", "outside/page.html"})
            std::ofstream(root_ / p) << "<html></html>";
        fs::create_directory_symlink(root_ / "outside", root_ / "prog/res/link");
        fs::create_directory_symlink(root_ / "prog", root_ / "proglink");
    }
    // Nothing is escaped here, so a case that needs %20 or %2E writes it in rel itself.
    std::string Uri(const std::string& rel) { return "file://" + (root_ / rel).string(); }
    testing::TempDir dir_{"velmora-origin"};
    // Initialised from dir_, so it must stay declared after it: members are initialised in
    // declaration order.
    fs::path root_ = dir_.path();
};

// The answer must depend on the decoded, resolved path, not on the text.
// "prog/res/../../outside/page.html" begins with prog yet ends up in outside, and "prog-evil"
// shares prog's letters without lying beneath it. A %00 must not cut "page.html%00.txt" down to a
// page that exists.
TEST_F(PageOriginTest, OnlyFilesInsideTheProgramFolder) {
    std::string prog = (root_ / "prog").string();
    struct {
        std::string uri;
        bool own;
    } cases[] = {
        {Uri("prog/res/page.html"), true},
        {Uri("prog/res/page.html") + "?mode=bench#top", true},
        {Uri("prog/res/a%20b.html"), true},
        {"FILE://" + (root_ / "prog/res/page.html").string(), true},
        {"file://localhost" + (root_ / "prog/res/page.html").string(), true},
        {Uri("proglink/res/page.html"), true},                // a link into the folder
        {Uri("prog/res/../../outside/page.html"), false},
        {Uri("prog/res/%2E%2E/%2E%2E/outside/page.html"), false},
        {Uri("prog/res/link/page.html"), false},              // a link out of the folder
        {Uri("prog-evil/page.html"), false},                  // a look-alike folder name
        {Uri("outside/page.html"), false},
        {Uri("prog/res/missing.html"), false},
        {Uri("prog"), false},                                 // the folder itself
        {"file://otherhost" + (root_ / "prog/res/page.html").string(), false},
        {Uri("prog/res/page.html%00.txt"), false},
        {"http://localhost" + (root_ / "prog/res/page.html").string(), false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOwnPage(c.uri, prog), c.own) << c.uri;
    // The program folder may itself be given through a link, so both sides have to be resolved
    // before they are compared. An empty folder owns no page.
    EXPECT_TRUE(IsOwnPage(Uri("prog/res/page.html"), (root_ / "proglink").string()));
    EXPECT_FALSE(IsOwnPage(Uri("prog/res/page.html"), ""));
    EXPECT_EQ(FileUriToPath("file:///a%20b/c.html?x#y"), "/a b/c.html");
}

TEST(BridgeSocket, PrivateFolderAndRoundTrip) {
    std::string error;
    std::string path = bridge_socket::MakePrivateSocketPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    struct stat st;
    ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int listenFd = bridge_socket::Listen(path, &error);
    ASSERT_GE(listenFd, 0) << error;

    // A peer that sends three calls and reads three answers, the last one long.
    std::thread peer([&] {
        // Listen has already run, so this connection can wait in the backlog until AcceptPeer
        // takes it.
        int fd = bridge_socket::Connect(path);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 3; ++i) {
            std::string req = frame::EncodeRequest({"DTE_GetVersion", DISPATCH_METHOD, {Variant::I4(i)}});
            ASSERT_TRUE(bridge_socket::WriteAll(fd, req.data(), req.size(), 1000));
            std::string in;
            // Only the second read passes 50, so zero and non-zero settings are both used on one
            // connection.
            ASSERT_TRUE(bridge_socket::ReadFrame(fd, &in, i == 1 ? 50 : 0));
            frame::Answer a;
            ASSERT_TRUE(frame::DecodeAnswer(Bytes(in) + 4, in.size() - 4, &a));
            EXPECT_EQ(a.result.bstrVal.size(), i == 2 ? 300000u : 3u);
        }
        close(fd);
    });
    int fd = -1;
    pid_t pid = 0;
    bool refused = false;
    // AcceptPeer gives a negative value while nobody has connected, so it is polled; the condition
    // also stores the descriptor.
    testing::WaitFor([&] { return (fd = bridge_socket::AcceptPeer(listenFd, getuid(), &pid, &refused)) >= 0; },
                     std::chrono::seconds(2), std::chrono::milliseconds(1));
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(refused);
    // The peer is a thread of this same process, hence the own process id.
    EXPECT_EQ(pid, getpid());
    EXPECT_EQ(bridge_socket::PeerUid(fd), static_cast<long>(getuid()));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(bridge_socket::SpinForData(fd, 5000000));
        int flags = 0;
        (void)flags;
        std::string in;
        // The server's socket is non-blocking: wait for the whole frame.
        std::string buf;
        uint32_t payload = 0;
        // Collects one call from pieces of up to 256 bytes. Starting each round with an empty buf
        // loses nothing, because the peer sends its next call only after reading the answer.
        while (frame::PeekFrame(Bytes(buf), buf.size(), &payload) != frame::Peek::Ready) {
            char chunk[256];
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n > 0) buf.append(chunk, static_cast<size_t>(n));
            else usleep(100);
        }
        frame::Request req;
        ASSERT_TRUE(frame::DecodeRequest(Bytes(buf) + 4, payload, &req));
        EXPECT_EQ(req.args.at(0), Variant::I4(i));
        // The last answer exceeds what a Unix socket usually buffers on Linux, so WriteAll has to
        // continue after partial writes while the peer reads.
        std::string answer = frame::EncodeAnswer({S_OK, Variant::Bstr(std::string(i == 2 ? 300000 : 3, 'x'))});
        ASSERT_TRUE(bridge_socket::WriteAll(fd, answer.data(), answer.size(), 5000));
    }
    // Joining first makes sure the peer has closed its end; otherwise the read below could find no
    // data yet and return -1 instead of 0.
    peer.join();
    char c;
    EXPECT_EQ(read(fd, &c, 1), 0);  // the peer has gone
    close(fd);
    close(listenFd);
    bridge_socket::RemoveSocket(path);
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

TEST(BridgeSocket, PeersOfAnotherUserAreRefused) {
    // Only root can switch the child to another user id.
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    std::string error;
    std::string path = bridge_socket::MakePrivateSocketPath(&error);
    ASSERT_FALSE(path.empty());
    int listenFd = bridge_socket::Listen(path, &error);
    ASSERT_GE(listenFd, 0);
    // Open the folder so the other user can reach the socket at all: the
    // user id check must hold on its own.
    chmod(fs::path(path).parent_path().c_str(), 0777);
    chmod(path.c_str(), 0777);
    pid_t child = fork();
    // The child leaves through _exit so that it never runs the remaining tests or the parent's
    // exit handlers. Its exit code names the step that failed.
    if (child == 0) {
        // The kernel records a Unix socket's peer credentials at connect, so the user has to
        // change before that.
        if (setuid(65534) != 0) _exit(2);
        int fd = bridge_socket::Connect(path);
        if (fd < 0) _exit(3);
        char c;
        _exit(read(fd, &c, 1) == 0 ? 0 : 4);  // closed by the program
    }
    int fd = -1;
    bool refused = false;
    testing::WaitFor([&] {
        // A negative result alone could also mean that nobody has connected yet, so the wait ends
        // on the refused flag.
        fd = bridge_socket::AcceptPeer(listenFd, getuid(), nullptr, &refused);
        return refused;
    }, std::chrono::seconds(2), std::chrono::milliseconds(1));
    EXPECT_TRUE(refused);
    EXPECT_LT(fd, 0);
    int status = 0;
    // The child blocks in read until its connection is closed, so exit code 0 shows that the
    // refused peer was really disconnected.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(listenFd);
    bridge_socket::RemoveSocket(path);
}

}  // namespace
}  // namespace velmora
