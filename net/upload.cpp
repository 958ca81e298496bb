#include "net/upload.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/percent_encoding.h"
#include "common/product.h"
#include "common/worker.h"
#include "net/net.h"
#include "net/user_agent.h"

namespace velmora {

namespace {

class FileHandle {
public:
    explicit FileHandle(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Size of a regular file, or -1 (missing, unreadable, a folder, a device).
int64_t RegularFileSize(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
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

void SetStatus(UploadParams& job, int32_t value) {
    Store(job.state->m_upStatus, value);
    if (job.onStatus) job.onStatus(value);
}

// Whether a break (or the window's end) asks the upload to stop.
bool StopAsked(const UploadParams& job) {
    const JobState& s = *job.state;
    return Load(s.m_bBreak) || Load(s.m_windowGone);
}

// Hands the file to libcurl chunk by chunk, and looks at the break flag
// after each chunk that does not finish the file.  libcurl asks for more
// only once what it was given is on its way, so several chunks may share one
// call when its buffer has room.
class BodySource {
public:
    BodySource(UploadParams& job, int fd, uint64_t size) : m_job(job), m_fd(fd), m_size(size) {}

    static size_t Read(char* buf, size_t size, size_t count, void* self) {
        return static_cast<BodySource*>(self)->Fill(buf, size * count);
    }

    bool Failed() const { return m_failed; }
    bool Complete() const { return m_sent == m_size && m_chunkLeft == 0; }
    void Stop() { m_failed = m_stop = true; }

private:
    size_t Fill(char* buf, size_t room) {
        if (m_stop) return CURL_READFUNC_ABORT;
        size_t filled = 0;
        while (filled < room && m_sent < m_size) {
            if (m_chunkLeft == 0) {
                if (m_sent > 0 && StopAsked(m_job)) {
                    Stop();
                    return filled > 0 ? filled : CURL_READFUNC_ABORT;
                }
                m_chunkLeft = static_cast<size_t>(std::min<uint64_t>(kUploadChunk, m_size - m_sent));
            }
            size_t want = std::min(m_chunkLeft, room - filled);
            ssize_t got = ReadUpTo(m_fd, buf + filled, want);
            if (got != static_cast<ssize_t>(want)) {
                // A read error, or the file became shorter than the length
                // already announced: the server would get a cut body.
                Stop();
                return CURL_READFUNC_ABORT;
            }
            filled += want;
            m_sent += want;
            m_chunkLeft -= want;
        }
        return filled;
    }

    UploadParams& m_job;
    int m_fd;
    uint64_t m_size;
    uint64_t m_sent = 0;       // bytes handed to libcurl
    size_t m_chunkLeft = 0;    // bytes of the current chunk still to hand over
    bool m_failed = false;
    bool m_stop = false;
};

// The percentage shown while the body goes out follows what the server's
// side has acknowledged, not what was handed to our socket (whose buffers
// take megabytes at once): the body bytes written to the socket less those
// it still holds unacknowledged.  It stays below 100 until the request has
// been ended.
//
// A break is obeyed only while part of the body has not yet been written to
// the socket: the server then never gets the whole file.  Once every byte
// has been written it may well arrive whatever we do, so the upload is seen
// through rather than reported as stopped.
class Progress {
public:
    Progress(UploadParams& job, BodySource& body, StallWatch& stall, uint64_t size)
        : m_job(job), m_body(body), m_stall(stall), m_size(size) {}

    // The sockets libcurl opens and closes pass through here, so that the
    // connection's socket is known (libcurl names it only once the transfer
    // is over); while it tries several addresses there may be more than one.
    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd >= 0) static_cast<Progress*>(self)->m_sockets.push_back(fd);
        return fd < 0 ? CURL_SOCKET_BAD : fd;
    }
    static int CloseSocket(void* self, curl_socket_t fd) {
        auto& open = static_cast<Progress*>(self)->m_sockets;
        open.erase(std::remove(open.begin(), open.end(), fd), open.end());
        return close(fd);
    }

    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        auto& p = *static_cast<Progress*>(self);
        if (StallWatch::OnProgress(&p.m_stall, dltotal, dlnow, ultotal, ulnow) != 0) return 1;
        const uint64_t written = static_cast<uint64_t>(std::max<curl_off_t>(0, ulnow));
        if (written < p.m_size && StopAsked(p.m_job)) {
            p.m_body.Stop();
            return 1;
        }
        p.Raise(p.Acknowledged(written));
        return 0;
    }

private:
    // What the connection's socket no longer holds unacknowledged; nothing
    // while it is not known which socket that is.
    uint64_t Acknowledged(uint64_t written) const {
        int unacknowledged = 0;
        if (m_sockets.size() != 1 || ioctl(m_sockets.front(), SIOCOUTQ, &unacknowledged) != 0) return 0;
        return written > uint64_t(unacknowledged) ? written - uint64_t(unacknowledged) : 0;
    }

    void Raise(uint64_t acknowledged) {
        if (m_size == 0) return;
        const int32_t percent = static_cast<int32_t>(std::min<uint64_t>(99, acknowledged * 100 / m_size));
        if (percent > m_shown) {
            m_shown = percent;
            SetStatus(m_job, percent);
        }
    }

    UploadParams& m_job;
    BodySource& m_body;
    StallWatch& m_stall;
    uint64_t m_size;
    int32_t m_shown = 0;
    std::vector<curl_socket_t> m_sockets;
};

size_t DiscardReply(char*, size_t size, size_t count, void*) { return size * count; }

std::string ServerUrl(const std::string& host, int port, const std::string& object) {
    bool bareIpv6 = host.find(':') != std::string::npos && host[0] != '[';
    std::string h = bareIpv6 ? "[" + host + "]" : host;
    return "http://" + h + ":" + std::to_string(port) + object;
}

// Failures that only concern the server's reply: the request itself was
// written completely and ended, which is all the upload asks for.  A reset
// (a receive error) is not one of them: a server resets a connection whose
// bytes it has not all taken, even when they had all left our side.
bool ReplyOnlyFailure(CURLcode rc, const StallWatch& stall) {
    if (rc == CURLE_ABORTED_BY_CALLBACK) return stall.Stalled();
    switch (rc) {
        case CURLE_OK:
        case CURLE_GOT_NOTHING:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_PARTIAL_FILE:
        case CURLE_WRITE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
            return true;
        default:
            return false;
    }
}

bool Upload(UploadParams& job) {
    FileHandle file(job.filePath);
    int64_t size = RegularFileSize(file.fd());
    if (size < 0) return false;

    CurlPtr curl = NewCurl();
    if (!curl) return false;
    CURL* c = curl.get();
    std::string url = ServerUrl(job.host, job.port, UploadObject(job.sid));
    if (curl_easy_setopt(c, CURLOPT_URL, url.c_str()) != CURLE_OK) return false;

    StallWatch stall(job.timeouts.stall);
    SetCommonOptions(c, job.timeouts, &stall);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_USERAGENT, job.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));

    CurlListPtr headers;
    for (std::string line : {std::string("Pragma: no-cache"),
                             "Content-Length: " + std::to_string(size),
                             std::string("Content-Type: audio/mpeg")}) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return false;
        headers.release();
        headers.reset(grown);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    BodySource body(job, file.fd(), static_cast<uint64_t>(size));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &BodySource::Read);
    curl_easy_setopt(c, CURLOPT_READDATA, &body);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DiscardReply);
    Progress progress(job, body, stall, static_cast<uint64_t>(size));
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Progress::OpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &progress);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Progress::CloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &progress);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);

    CURLcode rc = curl_easy_perform(c);
    curl_off_t uploaded = -1;
    long requestSize = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestSize);
    curl.reset();  // its connection is closed through `progress`, which must still be there
    if (body.Failed() || !body.Complete()) return false;

    // Every byte must have left, after a request that was really sent.
    return uploaded == size && requestSize > 0 && ReplyOnlyFailure(rc, stall);
}

}  // namespace

std::string EscapeForRequestLine(const std::string& text) { return PercentEncode(text, PercentStyle::RequestLine); }

std::string UploadObject(const std::string& sid) {
    return std::string("/cgi-bin/dte_upload3.cgi?sid=") + EscapeForRequestLine(sid) + "&ver=" +
           kVersionText + "&aff=" + kAffiliateText;
}

void UploadThread(UploadParams job) {
    SetStatus(job, 0);
    SetStatus(job, Upload(job) ? kUploadDone : kUploadFailed);
}

bool LaunchUpload(const JobStatePtr& state, const std::string& file, const std::string& sid) {
    Store(state->m_upStatus, 0);
    UploadParams job;
    job.filePath = file;
    job.sid = sid;
    job.userAgent = GetUserAgent();
    SplitHostPort(ServerHostPort(), &job.host, &job.port);
    job.state = state;
    Store(state->m_bBreak, false);
    return StartWorker([job = std::move(job)]() mutable { UploadThread(std::move(job)); });
}

}  // namespace velmora
