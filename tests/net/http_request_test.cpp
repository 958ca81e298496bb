// Page requests against a loopback server that the test starts.
#include <gtest/gtest.h>

#include <future>

#include "common/worker.h"
#include "net/http_request.h"
#include "net/net.h"
#include "net/user_agent.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wait.h"

namespace velmora {
namespace {

using testing::ClosedPort;
using testing::HttpReply;
using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::ServerBehaviour;
using testing::WaitFor;

// Acquire order keeps later reads, such as that of the response text, from moving ahead of the
// read of the status.
int32_t Status(const JobState& s) { return s.m_xhStatus.load(std::memory_order_acquire); }

// Starts a request as the page handler does and waits until its worker has ended.
std::string Fetch(const JobStatePtr& state, const std::string& url) {
    EXPECT_TRUE(LaunchHttpRequest(state, url, nullptr));
    // The worker holds its own share of the state, so a count of 1 means that it has let go. This
    // works only while the caller keeps a single copy; a second one would make the wait fail.
    EXPECT_TRUE(WaitFor([&] { return state.use_count() == 1; }));
    EXPECT_EQ(Status(*state), 1);
    return state->XhResponse();
}

// Builds the parameters for tests that call HttpRequestThread on their own thread, to set a
// timeout or a missing client that the launcher does not take.
HttpRequestParams Job(const JobStatePtr& state, const std::string& url) {
    HttpRequestParams job;
    job.url = url;
    job.userAgent = "ua";
    // Opens the request on the state and takes its number. Without it the thread would not run as
    // the state's current request.
    job.generation = BeginHttpRequest(*state);
    return job;
}

// A reply the test releases when it wants.
struct HeldReply {
    // Declared before the future, which is made from it: members are initialised in the order of
    // declaration. It can be set only once.
    std::promise<void> release;
    // Shared, so that more than one server handler may wait on it and a wait after the release
    // returns at once.
    std::shared_future<void> released = release.get_future().share();
};

// An HTTP error status is still an answer: the page gets the 404 body, not one of the error texts,
// and the query string goes out unchanged.
TEST(HttpRequest, ErrorPageDeliversItsBodyWithTheUserAgentSent) {
    LoopbackServer server(testing::Replying([](const ReceivedRequest&) {
        return HttpReply(404, "Not Found", "<html>no such page</html>");
    }));
    auto state = std::make_shared<JobState>();
    EXPECT_EQ(Fetch(state, server.Url("/missing?x=1")), "<html>no such page</html>");

    auto requests = server.Requests();
    // Guards the index below, and shows that the request was not repeated.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), "GET /missing?x=1 HTTP/1.1");
    EXPECT_EQ(requests[0].Header("User-Agent"), GetUserAgent());
}

TEST(HttpRequest, FollowsRedirectsAndKeepsBodyBytes) {
    // The length is given because the body holds a null byte: 10 bytes up to the line break, 5 for
    // the accented word, the null and 4 for "tail" make 20. A plain C string would lose the tail.
    const std::string body("line one\r\n\xc3\xa9t\xc3\xa9\0tail", 20);
    LoopbackServer server(testing::Replying([&](const ReceivedRequest& r) {
        // The new location is only a path, so the client has to resolve it against the server it
        // came from.
        if (r.RequestLine() == "GET /old HTTP/1.1")
            return HttpReply(302, "Found", "", "Location: /new\r\n");
        return HttpReply(200, "OK", body);
    }));
    auto state = std::make_shared<JobState>();
    EXPECT_EQ(Fetch(state, server.Url("/old")), body);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// Bodies in a declared charset reach the page as UTF-8; bodies without one,
// or in one that cannot be converted, keep their bytes.
TEST(HttpRequest, BodiesAreDecodedByTheirDeclaredCharset) {
    // Each row holds the header sent, the bytes sent and the text the page must see. For example,
    // byte 0x80 is the euro sign in windows-1252 and becomes the three bytes e2 82 ac.
    struct {
        std::string contentType, body, page;
    } cases[] = {
        {"text/plain; charset=ISO-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"text/html;charset=\"windows-1252\"", "\x80 5", "\xe2\x82\xac 5"},
        {"text/plain; format=flowed; Charset=KOI8-R", "\xf0\xd2\xc9", "\xd0\x9f\xd1\x80\xd0\xb8"},
        {"text/plain; charset=utf-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"text/plain; charset=UTF-8", "caf\xe9", "caf\xe9"},       // not UTF-8 after all: bytes kept
        {"text/plain", "caf\xe9", "caf\xe9"},                       // nothing declared
        {"text/plain; charset=no-such-set", "caf\xe9", "caf\xe9"},  // unknown
        {"text/plain; charset=us-ascii", "caf\xe9", "caf\xe9"},     // does not fit
    };
    for (const auto& c : cases) {
        LoopbackServer server(testing::Replying([&](const ReceivedRequest&) {
            return HttpReply(200, "OK", c.body, "Content-Type: " + c.contentType + "\r\n");
        }));
        // A fresh state for each row, so no text from the row before can pass for this one's
        // result.
        auto state = std::make_shared<JobState>();
        EXPECT_EQ(Fetch(state, server.Url("/")), c.page) << c.contentType;
    }
    // The quotes are dropped and the parameter after the semicolon is left out.
    EXPECT_EQ(DeclaredCharset("text/html; charset=\"ISO-8859-2\"; x=y"), "ISO-8859-2");
    // A parameter whose name merely ends in "charset" does not count.
    EXPECT_EQ(DeclaredCharset("text/html; xcharset=a"), "");
}

TEST(HttpRequest, TransferFailuresAreSendExceptions) {
    LoopbackServer silent(testing::Silent());
    // Two ways to fail before any answer: a port where nobody listens, and a name under .invalid,
    // which is reserved and never resolves.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    for (const std::string& url : {closed, std::string("http://no-such-host.invalid/page")}) {
        auto state = std::make_shared<JobState>();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Fetch(state, url), kXhSendError) << url;
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::string reason = JobFailureLine(JobName::PageRequest, "\"" + url + "\": ");
        // Without its last character the expected line is a prefix of the real one, and the check
        // below looks for it at position 0.
        reason.pop_back();  // libcurl's reason follows
        EXPECT_EQ(err.rfind(reason, 0), 0u) << err;
    }
    // A server that accepts and never answers: the stall limit ends the wait.
    auto state = std::make_shared<JobState>();
    HttpRequestParams job = Job(state, silent.Url("/"));
    job.timeouts = {5, std::chrono::milliseconds(300)};
    // Runs on the test's own thread, so the result is there on return. The 300 ms limit set above
    // keeps the wait for the silent server short.
    HttpRequestThread(*state, job);
    EXPECT_EQ(Status(*state), 1);
    EXPECT_EQ(state->XhResponse(), kXhSendError);
}

TEST(HttpRequest, AddressesTheClientRefusesFailAtOpenWithoutConnecting) {
    LoopbackServer server;
    const std::string port = std::to_string(server.Port());
    // The elements of a braced list in a range-for must share one type, hence the std::string
    // around the plain literals. The last address is built with an explicit length of 3; cut at
    // its null byte it would be a valid address and would be fetched.
    for (const std::string& url :
         {std::string("not a url"), std::string(""), "http://[127.0.0.1:" + port + "/",
          "127.0.0.1:" + port + "/", "ftp://127.0.0.1:" + port + "/", std::string("file:///etc/passwd"),
          "http://127.0.0.1:" + port + "/a b", "http://127.0.0.1:" + port + std::string("/\0x", 3)}) {
        auto state = std::make_shared<JobState>();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Fetch(state, url), kXhOpenError) << url;
        // The failure says why, in the line every job's failure takes.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(JobFailureLine(JobName::PageRequest, "\"" + url + "\" is no http or https address")),
                  std::string::npos)
            << err;
    }
    // Most of these addresses carry the server's port, so a client that tried them anyway could
    // show up here as a connection.
    EXPECT_EQ(server.Connections(), 0);
}

TEST(HttpRequest, NoClientShowsTheFatalBoxThenEnds) {
    auto state = std::make_shared<JobState>();
    std::vector<std::string> shown;
    // Starts at a value the status does not take here, so a box that never opened cannot look like
    // status 0.
    int32_t statusWhileOpen = -1;
    HttpRequestParams job = Job(state, "http://127.0.0.1/");
    // Called from within HttpRequestThread on this same thread, so the plain local variables need
    // no lock. It notes the status while the box is open: the request counts as ended only after
    // the box has returned.
    job.fatalBox = [&](const std::string& text) {
        shown.push_back(text);
        statusWhileOpen = Status(*state);
    };
    job.clientUnavailable = true;
    HttpRequestThread(*state, job);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              "Cannot initialize XMLHTTP Transporter.\n\nIn order to use Velmora you must have MSXML "
              "installed       \non your computer.");
    EXPECT_EQ(statusWhileOpen, 0);
    EXPECT_EQ(Status(*state), 1);
    EXPECT_EQ(state->XhResponse(), kXhCreateError);
}

TEST(HttpRequest, RunningRequestShowsStatusZeroAndNoTextAndIgnoresBreak) {
    // Declared before the server, and so destroyed after it: the handler refers to it from the
    // server's side.
    HeldReply held;
    LoopbackServer server(testing::Replying([&](const ReceivedRequest&) {
        held.released.wait();
        return HttpReply(200, "OK", "late body");
    }));
    auto state = std::make_shared<JobState>();
    // Leaves the state as a finished request would, so the checks below prove that a new launch
    // clears both the text and the status.
    state->SetXhResponse("left from before");
    Store(state->m_xhStatus, 1);
    ASSERT_TRUE(LaunchHttpRequest(state, server.Url("/slow"), nullptr));
    // Once the server has the request it is surely under way, held by the handler until the
    // release.
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_EQ(Status(*state), 0);
    EXPECT_EQ(state->XhResponse(), "");
    Store(state->m_bBreak, true);  // does not shorten a transfer
    held.release.set_value();
    ASSERT_TRUE(WaitFor([&] { return state.use_count() == 1; }));
    EXPECT_EQ(Status(*state), 1);
    EXPECT_EQ(state->XhResponse(), "late body");
}

TEST(HttpRequest, AnOlderRequestNeverOverwritesANewerOne) {
    HeldReply first, second;
    LoopbackServer server(testing::Replying([&](const ReceivedRequest& r) {
        bool isFirst = r.RequestLine().find("/first") != std::string::npos;
        (isFirst ? first : second).released.wait();
        return HttpReply(200, "OK", isFirst ? "first body" : "second body");
    }));
    auto state = std::make_shared<JobState>();
    ASSERT_TRUE(LaunchHttpRequest(state, server.Url("/first"), nullptr));
    // Fixes the order: the first request is at the server before the second is launched, so the
    // second is surely the newer one.
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_TRUE(LaunchHttpRequest(state, server.Url("/second"), nullptr));
    ASSERT_TRUE(server.WaitForRequests(2));

    // The first ends while the second still runs: nothing of it shows.
    first.release.set_value();
    // Three owners at first: the test and two workers. A count of 2 means that the first worker
    // has finished while the second is still held.
    ASSERT_TRUE(WaitFor([&] { return state.use_count() == 2; }));
    EXPECT_EQ(Status(*state), 0);
    EXPECT_EQ(state->XhResponse(), "");

    second.release.set_value();
    ASSERT_TRUE(WaitFor([&] { return state.use_count() == 1; }));
    EXPECT_EQ(Status(*state), 1);
    EXPECT_EQ(state->XhResponse(), "second body");
}

TEST(HttpRequest, ANewerRequestThatEndsFirstKeepsItsResult) {
    HeldReply first;
    LoopbackServer server(testing::Replying([&](const ReceivedRequest& r) {
        if (r.RequestLine().find("/first") != std::string::npos) {
            first.released.wait();
            return HttpReply(200, "OK", "first body");
        }
        return HttpReply(200, "OK", "second body");
    }));
    auto state = std::make_shared<JobState>();
    ASSERT_TRUE(LaunchHttpRequest(state, server.Url("/first"), nullptr));
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_TRUE(LaunchHttpRequest(state, server.Url("/second"), nullptr));
    // Waits for the status and not for the count of owners, because the first worker is still
    // blocked and keeps its share.
    ASSERT_TRUE(WaitFor([&] { return Status(*state) == 1; }));
    EXPECT_EQ(state->XhResponse(), "second body");

    // The older reply now arrives after the newer result is in place. Its request is no longer the
    // current one, so it must change neither the text nor the status.
    first.release.set_value();
    ASSERT_TRUE(WaitFor([&] { return state.use_count() == 1; }));
    EXPECT_EQ(Status(*state), 1);
    EXPECT_EQ(state->XhResponse(), "second body");
}

}  // namespace
}  // namespace velmora
