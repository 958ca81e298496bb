#include "net/upload.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/percent_encoding.h"
#include "common/product.h"
#include "common/worker.h"
#include "jobs/ringtone_formats.h"
#include "net/net.h"
#include "net/user_agent.h"

namespace velmora {

struct UploadControl {
    std::atomic<bool> stop{false};  // a newer send wants this one gone
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;  // the worker has closed its connection and file

    void End() {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }
    bool WaitEnded(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return ended; });
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// How often the worker looks at the break flag, the window and the
// connection while libcurl waits on the network.
constexpr std::chrono::milliseconds kLookEvery{50};
// How long a new send waits for the one before it to let go.
constexpr std::chrono::milliseconds kEarlierSendWait{5000};

// Per job state block: the send that may report into it, and why the last
// one failed.
struct UploadSlot {
    std::mutex mutex;
    std::shared_ptr<UploadControl> current;
    std::string message;
};

std::shared_ptr<UploadSlot> SlotFor(const JobStatePtr& state) {
    static std::mutex mutex;
    static std::vector<std::pair<std::weak_ptr<JobState>, std::shared_ptr<UploadSlot>>> slots;
    std::lock_guard<std::mutex> lock(mutex);
    slots.erase(std::remove_if(slots.begin(), slots.end(), [](const auto& e) { return e.first.expired(); }),
                slots.end());
    for (const auto& [owner, slot] : slots)
        if (owner.lock() == state) return slot;
    slots.emplace_back(state, std::make_shared<UploadSlot>());
    return slots.back().second;
}

// One send as the worker runs it.
struct Run {
    UploadParams& job;
    std::shared_ptr<UploadSlot> slot;
    std::shared_ptr<UploadControl> control;

    // Only the state's current send reports; one that a newer send has
    // replaced keeps quiet.
    bool Current() const {
        std::lock_guard<std::mutex> lock(slot->mutex);
        return slot->current == control;
    }
    void SetStatus(int32_t value) {
        if (!Current()) return;
        job.state->m_upStatus.store(value, std::memory_order_release);
        if (job.onStatus) job.onStatus(value);
    }
    // Whether the person cancelled.
    bool BreakAsked() const { return job.broken ? Load(*job.broken) : Load(job.state->m_bBreak); }
    // Whether the send must end at once whatever it has done: the window
    // is gone, or a newer send has taken its place.
    bool EndAsked() const { return Load(job.state->m_windowGone) || control->stop.load(); }
};

struct Outcome {
    bool sent = false;
    std::string reason;  // why not, one sentence
};

Outcome Failed(std::string reason) { return {false, std::move(reason)}; }

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }
    void Reset(int fd) { m_fd = fd; }

private:
    int m_fd = -1;
};

// Opens the ringtone for sending.  The page names it in a folder that others
// may be able to write to, so the name is followed no further than the file
// itself: a symbolic link there is refused, and so is anything but a regular
// file that belongs to the person.  What is sent is what was opened here.
std::optional<std::string> OpenRingtone(const std::string& path, FileHandle* file, int64_t* size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "The ringtone file is no longer there.";
        if (errno == ELOOP) return "The ringtone is a link, not a file of yours, so Velmora does not send it.";
        return "Velmora could not read the ringtone file.";
    }
    file->Reset(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "Velmora could not read the ringtone file.";
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return "The ringtone is not a file of yours, so Velmora does not send it.";
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = st.st_size;
    return std::nullopt;
}

// Reads exactly `n` bytes unless the file ends or fails first.
ssize_t ReadUpTo(int fd, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Hands the file to libcurl chunk by chunk.  libcurl asks for more only once
// what it was given is on its way, so several chunks may share one call when
// its buffer has room.
class BodySource {
public:
    BodySource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}

    static size_t Read(char* buf, size_t size, size_t count, void* self) {
        return static_cast<BodySource*>(self)->Fill(buf, size * count);
    }

    bool Failed() const { return m_failed; }
    bool Complete() const { return m_sent == m_size; }

private:
    // The file is read in whole chunks, as many as fit in libcurl's buffer,
    // with one read for all of them: a read per chunk costs more than the
    // copy on a fast connection.
    size_t Fill(char* buf, size_t room) {
        if (m_failed) return CURL_READFUNC_ABORT;
        const uint64_t left = m_size - m_sent;
        size_t want = static_cast<size_t>(std::min<uint64_t>(room, left));
        if (want < left && want > kUploadChunk) want -= want % kUploadChunk;
        if (want == 0) return 0;
        ssize_t got = ReadUpTo(m_fd, buf, want);
        if (got != static_cast<ssize_t>(want)) {
            // A read error, or the file became shorter than the length
            // already announced: the server would get a cut body.
            m_failed = true;
            return CURL_READFUNC_ABORT;
        }
        m_sent += want;
        return want;
    }

    int m_fd;
    uint64_t m_size;
    uint64_t m_sent = 0;       // bytes handed to libcurl
    bool m_failed = false;
};

// The server's reply, read only as far as it needs to be: its head and a
// small body.  What goes beyond ends the transfer.
struct Reply {
    size_t head = 0, body = 0;
    bool tooLong = false;
    bool started = false;  // some of it has arrived

    static size_t OnHead(char*, size_t size, size_t count, void* self) {
        auto& r = *static_cast<Reply*>(self);
        r.started = true;
        r.head += size * count;
        if (r.head > kReplyHeadLimit) {
            r.tooLong = true;
            return 0;
        }
        return size * count;
    }
    static size_t OnBody(char*, size_t size, size_t count, void* self) {
        auto& r = *static_cast<Reply*>(self);
        r.started = true;
        r.body += size * count;
        if (r.body > kReplyBodyLimit) {
            r.tooLong = true;
            return 0;
        }
        return size * count;
    }
};

// The connection's socket, and what its server has acknowledged.
//
// Every socket is made to close with a reset (SO_LINGER with a zero time):
// closing it then throws away whatever the server has not acknowledged, so a
// send that is ended (a cancel, a failure, the window closing) never
// delivers the rest of the body afterwards.  A send that succeeded has
// nothing left to throw away.
//
// The percentage shown while the body goes out follows what the server has
// acknowledged, not what was handed to our socket (whose buffers take
// megabytes at once).  It stays below 100 until the server has answered.
class Connection {
public:
    Connection(Run& run, CURL* curl, const BodySource& body, uint64_t size)
        : m_run(run), m_curl(curl), m_body(body), m_size(size) {}

    // libcurl names the connection's socket only once the transfer is over,
    // so the sockets it opens and closes pass through here; while it tries
    // several addresses there may be more than one.
    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0) return CURL_SOCKET_BAD;
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        static_cast<Connection*>(self)->m_sockets.push_back(fd);
        return fd;
    }
    static int CloseSocket(void* self, curl_socket_t fd) {
        auto& c = *static_cast<Connection*>(self);
        if (c.m_sockets.size() == 1 && c.m_sockets.front() == fd) c.Look();
        c.m_sockets.erase(std::remove(c.m_sockets.begin(), c.m_sockets.end(), fd), c.m_sockets.end());
        return close(fd);
    }

    // Updates what the server has acknowledged and the percentage shown.
    void Look() {
        if (m_sockets.size() != 1) return;
        const int fd = m_sockets.front();
        int unacknowledged = 0;
        if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return;
        curl_off_t uploaded = 0;
        curl_easy_getinfo(m_curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        const uint64_t written = uint64_t(std::max<curl_off_t>(0, uploaded));
        const uint64_t acknowledged = written > uint64_t(unacknowledged) ? written - uint64_t(unacknowledged) : 0;
        Raise(acknowledged);
        // A reset empties the queue as well; only a connection that is
        // still open, or that the server closed in order, says its bytes
        // were taken.
        tcp_info info {};
        socklen_t length = sizeof info;
        const bool orderly = getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                             (info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT);
        long headBytes = 0;
        curl_easy_getinfo(m_curl, CURLINFO_REQUEST_SIZE, &headBytes);
        if (m_body.Complete() && written == m_size && unacknowledged == 0 && orderly && headBytes > 0)
            m_allAcknowledged = true;
    }

    bool AllAcknowledged() const { return m_allAcknowledged; }

private:
    void Raise(uint64_t acknowledged) {
        if (m_size == 0) return;
        const int32_t percent = static_cast<int32_t>(std::min<uint64_t>(99, acknowledged * 100 / m_size));
        if (percent > m_shown) {
            m_shown = percent;
            m_run.SetStatus(percent);
        }
    }

    Run& m_run;
    CURL* m_curl;
    const BodySource& m_body;
    uint64_t m_size;
    int32_t m_shown = 0;
    bool m_allAcknowledged = false;
    std::vector<curl_socket_t> m_sockets;
};

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;

// Holds the transfer in the multi handle; letting go of it ends the transfer
// and closes its connection (with a reset, see Connection).
class Attached {
public:
    Attached(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy), m_ok(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    ~Attached() {
        if (m_ok) curl_multi_remove_handle(m_multi, m_easy);
    }
    bool ok() const { return m_ok; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_ok;
};

std::string ServerUrl(const std::string& host, int port, const std::string& object) {
    bool bareIpv6 = host.find(':') != std::string::npos && host[0] != '[';
    std::string h = bareIpv6 ? "[" + host + "]" : host;
    return "http://" + h + ":" + std::to_string(port) + object;
}

std::string Refused(long code) {
    return "The server refused the ringtone (HTTP " + std::to_string(code) + ").";
}

// Why a transfer that libcurl ended with `rc` did not deliver the ringtone.
std::string TransferFailure(CURLcode rc, long code, const Reply& reply, const StallWatch& stall,
                            const BodySource& body, const Connection& connection) {
    if (body.Failed()) return "The ringtone file changed while it was being sent.";
    if (reply.tooLong) return "The server's reply went on too long.";
    if (code >= 300 || (code > 0 && code < 200)) return Refused(code);
    if (stall.Stalled()) {
        if (!connection.AllAcknowledged()) return "The server stopped taking the ringtone.";
        return reply.started ? "The server's reply did not end." : "The server did not answer.";
    }
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_URL_MALFORMAT:
            return std::string("Velmora could not reach the server (") + curl_easy_strerror(rc) + ").";
        case CURLE_OPERATION_TIMEDOUT:
            return "Velmora could not reach the server (it did not accept the connection in time).";
        case CURLE_GOT_NOTHING:
            return "The server closed the connection without an answer.";
        default:
            return std::string("The connection to the server was interrupted (") + curl_easy_strerror(rc) + ").";
    }
}

Outcome Upload(Run& run) {
    UploadParams& job = run.job;
    FileHandle file;
    int64_t size = 0;
    if (auto refused = OpenRingtone(job.filePath, &file, &size)) return Failed(*refused);

    CurlPtr curl = NewCurl();
    MultiPtr multi(curl ? curl_multi_init() : nullptr);
    if (!curl || !multi) return Failed("Velmora could not start sending.");
    CURL* c = curl.get();
    std::string url = ServerUrl(job.host, job.port, UploadObject(job.sid));
    if (curl_easy_setopt(c, CURLOPT_URL, url.c_str()) != CURLE_OK)
        return Failed("Velmora could not reach the server (its address is not valid).");

    StallWatch stall(job.timeouts.stall);
    SetCommonOptions(c, job.timeouts, &stall);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_USERAGENT, job.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    // Larger reads of the file mean fewer trips through the read callback
    // and the send loop; the socket's own buffer still decides the pace.
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);

    CurlListPtr headers;
    for (std::string line : {std::string("Pragma: no-cache"),
                             "Content-Length: " + std::to_string(size),
                             std::string("Content-Type: ") + RingtoneFormatOf(job.filePath.c_str()).mime}) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return Failed("Velmora could not start sending.");
        headers.release();
        headers.reset(grown);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    BodySource body(file.fd(), static_cast<uint64_t>(size));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &BodySource::Read);
    curl_easy_setopt(c, CURLOPT_READDATA, &body);
    Reply reply;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Reply::OnHead);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Reply::OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    Connection connection(run, c, body, static_cast<uint64_t>(size));
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Connection::OpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &connection);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Connection::CloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &connection);

    // From here on every way out lets go of the transfer first, then of the
    // multi handle (which closes the connection through `connection`), then
    // of the easy handle; `connection` and the file outlive them all.
    struct Teardown {
        CurlPtr& curl;
        MultiPtr& multi;
        ~Teardown() {
            multi.reset();
            curl.reset();
        }
    } teardown{curl, multi};
    std::optional<Attached> attached(std::in_place, multi.get(), c);
    if (!attached->ok()) return Failed("Velmora could not start sending.");

    std::optional<Clock::time_point> bodyHanded;  // when the last body byte went to libcurl
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return Failed("Velmora could not go on sending.");
        connection.Look();
        if (running == 0) {
            int left = 0;
            CURLMsg* msg = nullptr;
            while ((msg = curl_multi_info_read(multi.get(), &left)))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
            break;
        }
        // Ending the send throws away what the server has not acknowledged.
        // A cancel once every byte has been acknowledged is too late to
        // keep the ringtone from the server, so its answer is still awaited.
        if (run.EndAsked()) return Failed("Cancelled.");
        if (run.BreakAsked() && !connection.AllAcknowledged()) return Failed("Cancelled.");
        if (!bodyHanded && body.Complete()) bodyHanded = Clock::now();
        if (bodyHanded && Clock::now() - *bodyHanded > job.timeouts.reply) {
            attached.reset();  // ends the transfer: the connection is reset
            connection.Look();
            if (!connection.AllAcknowledged()) return Failed("The server stopped taking the ringtone.");
            return Failed(reply.started ? "The server's reply did not end." : "The server did not answer.");
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kLookEvery.count()), nullptr);
    }

    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (rc != CURLE_OK) return Failed(TransferFailure(rc, code, reply, stall, body, connection));
    if (code < 200 || code > 299) return Failed(code == 0 ? "The server did not answer." : Refused(code));
    // The server may answer before it has read the body; yes then is not
    // yes to the whole ringtone.
    if (!body.Complete() || !connection.AllAcknowledged())
        return Failed("The server answered before it had taken the whole ringtone.");
    return {true, {}};
}

}  // namespace

std::string EscapeForRequestLine(const std::string& text) { return PercentEncode(text, PercentStyle::RequestLine); }

std::string UploadObject(const std::string& sid) {
    return std::string("/cgi-bin/dte_upload3.cgi?sid=") + EscapeForRequestLine(sid) + "&ver=" +
           kVersionText + "&aff=" + kAffiliateText;
}

void UploadThread(UploadParams job) {
    std::shared_ptr<UploadSlot> slot = SlotFor(job.state);
    std::shared_ptr<UploadControl> control = job.control;
    if (!control) {
        control = std::make_shared<UploadControl>();
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->current = control;
        slot->message.clear();
    }
    Run run{job, slot, control};
    run.SetStatus(0);
    const Outcome outcome = Upload(run);
    const bool current = run.Current();
    if (!outcome.sent)
        ReportJobFailure(JobName::Upload, outcome.reason + (current ? "" : " (a newer send replaced it)"));
    if (current) {
        // The reason before the status, so that a page that sees 101 finds it.
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->message = outcome.sent ? std::string() : outcome.reason;
    }
    run.SetStatus(outcome.sent ? kUploadDone : kUploadFailed);
    control->End();  // the connection and the file are closed by now
}

std::string UploadMessage(const JobStatePtr& state) {
    std::shared_ptr<UploadSlot> slot = SlotFor(state);
    std::lock_guard<std::mutex> lock(slot->mutex);
    return slot->message;
}

bool LaunchUpload(const JobStatePtr& state, const std::string& file, const std::string& sid) {
    // A new send first ends the one before it: that one resets its
    // connection at once and is waited for, so no earlier worker or
    // connection is left behind and none reports into this send's status.
    std::shared_ptr<UploadSlot> slot = SlotFor(state);
    std::shared_ptr<UploadControl> earlier;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        earlier = std::move(slot->current);
    }
    if (earlier) {
        earlier->stop.store(true);
        if (!earlier->WaitEnded(kEarlierSendWait))
            ReportJobFailure(JobName::Upload, "the earlier send has not ended yet; it no longer reports");
    }
    auto control = std::make_shared<UploadControl>();
    UploadParams job;
    job.filePath = file;
    job.sid = sid;
    job.userAgent = GetUserAgent();
    SplitHostPort(ServerHostPort(), &job.host, &job.port);
    job.state = state;  // the send's slot is found by it
    job.control = control;
    auto reset = [&](JobState& s) {
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->current = control;
            slot->message.clear();
        }
        Store(s.m_upStatus, 0);
    };
    if (LaunchCountedJob(state, JobName::Upload, reset, [job = std::move(job)](JobState&, const JobState::Launch& l) mutable {
            job.broken = l.broken;
            UploadThread(std::move(job));
        }))
        return true;
    control->End();
    return false;
}

}  // namespace velmora
