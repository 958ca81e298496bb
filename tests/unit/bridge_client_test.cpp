// The web extension's socket client against a program end played by the
// test: calls and answers, a connection the program dropped, a broken
// answer, and no program at all.
#include "bridge/extension/bridge_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bridge/bridge_socket.h"
#include "tests/support/wait.h"

using namespace velmora;

namespace {

int AcceptOne(int listenFd) {
    int fd = -1;
    bool refused = false;
    velmora::testing::WaitFor([&] { return (fd = bridge_socket::AcceptPeer(listenFd, getuid(), nullptr, &refused)) >= 0; },
                              std::chrono::seconds(5), std::chrono::milliseconds(1));
    // The program's end reads its requests blocking.
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Answers `count` calls on `fd` with "<name>/<argument count>"; a negative
// count answers one call with a frame that is no answer.
void Serve(int fd, int count) {
    for (int i = 0; i < (count < 0 ? 1 : count); ++i) {
        std::string in;
        if (!bridge_socket::ReadFrame(fd, &in)) return;
        frame::Request req;
        ASSERT_TRUE(frame::DecodeRequest(reinterpret_cast<const uint8_t*>(in.data()) + frame::kHeaderSize,
                                         in.size() - frame::kHeaderSize, &req));
        std::string out = count < 0 ? frame::EncodeRequest(req)
                                    : frame::EncodeAnswer({S_OK, Variant::Bstr(req.name + "/" +
                                                                               std::to_string(req.args.size()))});
        ASSERT_TRUE(bridge_socket::WriteAll(fd, out.data(), out.size(), 5000));
    }
}

}  // namespace

TEST(BridgeClient, CallsAndConnectsAgainAfterAFailure) {
    std::string error;
    const std::string path = bridge_socket::MakePrivateSocketPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    const DteRow& version = *DteRowById(DteIdByName("DTE_GetVersion"));
    BridgeClient client(path);
    frame::Answer answer;

    // No program listens yet.
    EXPECT_FALSE(client.Exchange(version, DISPATCH_METHOD, {}, &answer));
    EXPECT_FALSE(client.Connected());

    const int listenFd = bridge_socket::Listen(path, &error);
    ASSERT_GE(listenFd, 0) << error;
    std::thread program([&] {
        // One call, then the connection is dropped; one broken answer; two calls.
        for (int count : {1, -1, 2}) {
            const int fd = AcceptOne(listenFd);
            ASSERT_GE(fd, 0);
            Serve(fd, count);
            close(fd);
        }
    });

    ASSERT_TRUE(client.Exchange(version, DISPATCH_METHOD, {Variant::I4(1)}, &answer));
    EXPECT_EQ(answer.result.bstrVal, "DTE_GetVersion/1");
    EXPECT_TRUE(client.Connected());
    // The program closed that connection: this call fails, the next connects again.
    EXPECT_FALSE(client.Exchange(version, DISPATCH_METHOD, {}, &answer));
    EXPECT_FALSE(client.Connected());
    // A frame that is no answer fails the call and drops the connection.
    EXPECT_FALSE(client.Exchange(version, DISPATCH_METHOD, {}, &answer));
    EXPECT_FALSE(client.Connected());
    for (int args = 0; args < 2; ++args) {
        std::vector<Variant> values(args, Variant::Bstr("x"));
        ASSERT_TRUE(client.Exchange(version, DISPATCH_METHOD, values, &answer));
        EXPECT_EQ(answer.result.bstrVal, "DTE_GetVersion/" + std::to_string(args));
    }
    program.join();
    close(listenFd);
    bridge_socket::RemoveSocket(path);
}

// A call made while another waits for its answer (a page dialog's page
// while its opener waits for the value) goes out on a connection of its
// own: the program answers it first, and each caller reads its own answer.
TEST(BridgeClients, ACallMadeWhileAnotherWaitsHasItsOwnConnection) {
    std::string error;
    const std::string path = bridge_socket::MakePrivateSocketPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    const int listenFd = bridge_socket::Listen(path, &error);
    ASSERT_GE(listenFd, 0) << error;
    const DteRow& dialog = *DteRowById(DteIdByName("DTE_ShowModalDialog"));
    const DteRow& argument = *DteRowById(DteIdByName("DTE_GetDialogArgument"));
    BridgeClients clients(path);

    BridgeClient& outer = clients.Enter();
    ASSERT_TRUE(outer.Send(dialog, DISPATCH_METHOD, {Variant::Bstr("t")}));
    const int outerFd = AcceptOne(listenFd);
    ASSERT_GE(outerFd, 0);
    std::string pending;
    ASSERT_TRUE(bridge_socket::ReadFrame(outerFd, &pending));  // held unanswered for now

    BridgeClient& inner = clients.Enter();
    EXPECT_NE(&inner, &outer);
    EXPECT_EQ(clients.Depth(), 2u);
    std::thread program([&] {
        const int fd = AcceptOne(listenFd);
        ASSERT_GE(fd, 0);
        Serve(fd, 2);
        close(fd);
    });
    frame::Answer answer;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(inner.Exchange(argument, DISPATCH_METHOD, {}, &answer));
        EXPECT_EQ(answer.result.bstrVal, "DTE_GetDialogArgument/0");
    }
    program.join();
    clients.Leave();

    const std::string out = frame::EncodeAnswer({S_OK, Variant::Bstr("the value")});
    ASSERT_TRUE(bridge_socket::WriteAll(outerFd, out.data(), out.size(), 5000));
    ASSERT_TRUE(outer.Receive(&answer));
    EXPECT_EQ(answer.result.bstrVal, "the value");
    clients.Leave();
    // The next call reuses the first connection.
    EXPECT_EQ(&clients.Enter(), &outer);
    clients.Leave();
    close(outerFd);
    close(listenFd);
    bridge_socket::RemoveSocket(path);
}
