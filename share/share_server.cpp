#include "share/share_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <utility>

#include "common/percent_encoding.h"
#include "common/shareable_files.h"
#include "share/http_head.h"
#include "share/media_type.h"

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// The longest request head taken; a longer one is refused.
constexpr size_t kMaxHead = 8192;
// After an answer, what the client still sends is read and dropped, so that
// closing does not reset the connection under the answer; this much at
// most, for this long at most.
constexpr size_t kMaxDrain = 64 * 1024;
constexpr std::chrono::milliseconds kDrainTime{2000};
// How long taking new connections rests when the process has no
// descriptor left.
constexpr guint kRestMs = 250;
// How often the open connections are looked at for their timeouts.
constexpr guint kSweepMs = 100;

}  // namespace

struct ShareServer::Impl {
    struct Connection {
        int fd = -1;
        std::string peer;
        enum class Phase { Head, Answer, Drain } phase = Phase::Head;
        std::string head;
        // What is left to write: text, or a part of the file.
        struct Segment {
            std::string text;
            int64_t from = 0, length = 0;
        };
        std::vector<Segment> out;
        size_t segment = 0;
        int64_t written = 0;  // of the current segment
        // A GET's answer: the pieces of the file it gives.
        std::vector<Piece> gives;
        bool counts = false;
        size_t drained = 0;
        Clock::time_point started, lastProgress;
        GSource* io = nullptr;
        Impl* impl = nullptr;
    };

    ShareServer* owner = nullptr;
    ShareLimits limits;
    GMainContext* context = nullptr;
    std::vector<int> listeners;
    std::vector<GSource*> acceptSources;
    bool accepting = false;
    bool outOfDescriptors = false;
    GSource* rest = nullptr;
    GSource* sweep = nullptr;
    GSource* timer = nullptr;
    GBytes* content = nullptr;
    std::string token;
    std::string boundary;
    std::string mediaType;
    std::list<Connection> connections;
    std::map<std::string, int> perAddress;
    uint64_t bytesRead = 0;

    // The bytes of the file each address has been given since its last
    // download: sorted [from, to) pieces that neither overlap nor touch.
    struct Given {
        std::vector<Piece> pieces;
        uint64_t lastAnswer = 0;
    };
    std::map<std::string, Given> given;
    uint64_t answers = 0;

    ~Impl() {
        Close();
        if (content) g_bytes_unref(content);
        if (context) g_main_context_unref(context);
    }

    int64_t Size() const { return static_cast<int64_t>(g_bytes_get_size(content)); }
    const char* Data() const { return static_cast<const char*>(g_bytes_get_data(content, nullptr)); }

    // A download is counted when one address has been given every byte of
    // the file, in one whole answer or in ranges over several requests (a
    // phone's player probes, asks for the end first, fetches in pieces, in
    // any order).  That address then starts afresh: the same phone fetching
    // again counts again once it has had every byte again, and each address
    // counts on its own (phones behind one address count as one).  Only
    // answers written out in full come here, so a HEAD, a refused range or
    // a fetch cut off gives nothing.
    void NoteGiven(const std::string& host, const std::vector<Piece>& answer) {
        constexpr size_t kMaxAddresses = 64, kMaxPieces = 64;  // bounds the memory a client can take
        if (!given.count(host) && given.size() >= kMaxAddresses) {
            auto oldest = given.begin();
            for (auto i = given.begin(); i != given.end(); ++i)
                if (i->second.lastAnswer < oldest->second.lastAnswer) oldest = i;
            given.erase(oldest);
        }
        Given& g = given[host];
        g.lastAnswer = ++answers;
        if (g.pieces.size() + answer.size() > kMaxPieces) g.pieces.clear();
        g.pieces.insert(g.pieces.end(), answer.begin(), answer.end());
        std::sort(g.pieces.begin(), g.pieces.end());
        std::vector<Piece> merged;
        for (const Piece& p : g.pieces) {
            if (!merged.empty() && p.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, p.second);
            else
                merged.push_back(p);
        }
        g.pieces = std::move(merged);
        const int64_t size = Size();
        if (size == 0 || (g.pieces.front().first <= 0 && g.pieces.front().second >= size)) {
            given.erase(host);
            owner->m_downloads.push_back(host);
        }
    }

    void Close();
    void Listen(bool on);
    void Accept(int listener);
    void Watch(Connection& c, GIOCondition condition);
    void Drop(Connection* c);
    // Each returns false once the connection is gone.
    bool ReadHead(Connection* c);
    bool Write(Connection* c);
    bool Drain(Connection* c);
    void Finish(Connection* c);
    void Answer(Connection& c);
    void Sweep();
};

namespace {

// Returns 32 hex digits, or an empty string when the system gives no random bytes, which Start
// treats as a failure. The high half of a byte comes first: 0xA7 becomes "a7".
std::string RandomToken() {
    unsigned char raw[16];
    size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a guessed token was right.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The file's bytes, read through a descriptor that refused a link and was
// checked to be a regular file of this user that the program recorded as
// one it may share, unchanged since.
GBytes* ReadSharedFile(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ELOOP                    ? "The ringtone's name leads to a link, which Velmora does not share."
                 : errno == EMFILE || errno == ENFILE ? "Velmora has too many files open to read the ringtone."
                                                      : std::string("Velmora cannot read the ringtone (") +
                                                            std::strerror(errno) + ").";
        return nullptr;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        *error = "The ringtone is not a plain file of yours, so Velmora does not share it.";
        return nullptr;
    }
    if (!IsShareableFile(path, st)) {
        close(fd);
        *error = "Velmora hands on only a ringtone it made, unchanged since, or a song chosen in it.";
        return nullptr;
    }
    if (st.st_size > ShareServer::kMaxFileSize) {
        close(fd);
        *error = "The file is too large to hand to a phone.";
        return nullptr;
    }
    // Read straight into the buffer the answers are cut from: one copy of
    // the file in memory.
    const size_t size = static_cast<size_t>(st.st_size);
    char* data = static_cast<char*>(g_malloc(size ? size : 1));
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != size) {
        g_free(data);
        *error = "Velmora could not read the whole ringtone.";
        return nullptr;
    }
    return g_bytes_new_take(data, size);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "attachment" with the file's name: quoted when it is plain printable
// ASCII, otherwise percent-encoded UTF-8 (so no byte of the name can end
// the header).
std::string Disposition(const std::string& name) {
    bool plain = true;
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') plain = false;
    if (plain) return "attachment; filename=\"" + name + "\"";
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "attachment; filename*=UTF-8''";
    for (unsigned char c : name) {
        if (g_ascii_isalnum(c) || std::strchr("!#$&+-.^_`|~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// A whole answer with no file in it.
std::string Plain(int status, const std::string& extra = "") {
    const std::string body = std::string(Reason(status)) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
           "\r\nServer: Velmora\r\nConnection: close\r\nCache-Control: no-store\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

std::string PeerText(const struct sockaddr_storage& ss) {
    char text[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, text, sizeof text);
    } else if (ss.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
            inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    }
    return text;
}

// A listening socket on `address` at `port` (0: any), or -1 with errno.
int ListenOn(const std::string& address, int port, int backlog, int* boundPort) {
    struct sockaddr_storage ss{};
    socklen_t length = 0;
    const bool v6 = address.find(':') != std::string::npos;
    if (v6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(ss);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr) != 1) return errno = EINVAL, -1;
        length = sizeof in6;
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(ss);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1) return errno = EINVAL, -1;
        length = sizeof in;
    }
    const int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), length) != 0 || listen(fd, backlog) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    struct sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
    *boundPort = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                   : reinterpret_cast<sockaddr_in&>(local).sin_port);
    return fd;
}

GSource* Attach(GSource* source, GMainContext* context) {
    g_source_attach(source, context);
    return source;
}

void Destroy(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

gboolean AcceptReady(gint fd, GIOCondition, gpointer data) {
    static_cast<ShareServer::Impl*>(data)->Accept(fd);
    return G_SOURCE_CONTINUE;
}

gboolean ConnectionReady(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<ShareServer::Impl::Connection*>(data);
    ShareServer::Impl* impl = c->impl;
    using Phase = ShareServer::Impl::Connection::Phase;
    switch (c->phase) {
    case Phase::Head: impl->ReadHead(c); break;
    case Phase::Answer: impl->Write(c); break;
    case Phase::Drain: impl->Drain(c); break;
    }
    // The connection's source is destroyed when it is dropped or watches
    // for something else; this one goes on otherwise.
    return G_SOURCE_CONTINUE;
}

gboolean Rested(gpointer data) {
    auto* impl = static_cast<ShareServer::Impl*>(data);
    g_source_unref(impl->rest);
    impl->rest = nullptr;
    impl->Listen(true);
    return G_SOURCE_REMOVE;
}

gboolean SweepTick(gpointer data) {
    static_cast<ShareServer::Impl*>(data)->Sweep();
    return G_SOURCE_CONTINUE;
}

// Lets go of the timer first, so that Close, reached through Stop, does not destroy the source
// being dispatched. The context keeps its own reference until G_SOURCE_REMOVE takes the source
// off.
gboolean TimeUp(gpointer data) {
    auto* impl = static_cast<ShareServer::Impl*>(data);
    g_source_unref(impl->timer);
    impl->timer = nullptr;
    impl->owner->Stop(ShareServer::End::TimeUp);
    return G_SOURCE_REMOVE;
}

}  // namespace

void ShareServer::Impl::Close() {
    Destroy(timer);
    Destroy(rest);
    Destroy(sweep);
    for (GSource*& s : acceptSources) Destroy(s);
    acceptSources.clear();
    accepting = false;
    for (int fd : listeners) close(fd);
    listeners.clear();
    while (!connections.empty()) Drop(&connections.front());
}

// Taking new connections, or leaving them in the listening queue.
void ShareServer::Impl::Listen(bool on) {
    if (on == accepting || (on && rest)) return;
    accepting = on;
    for (GSource*& s : acceptSources) Destroy(s);
    acceptSources.clear();
    if (!on) return;
    for (int fd : listeners) {
        GSource* s = g_unix_fd_source_new(fd, G_IO_IN);
        g_source_set_callback(s, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(AcceptReady)), this,
                              nullptr);
        acceptSources.push_back(Attach(s, context));
    }
}

void ShareServer::Impl::Accept(int listener) {
    while (accepting && static_cast<int>(connections.size()) < limits.maxConnections) {
        struct sockaddr_storage ss{};
        socklen_t length = sizeof ss;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&ss), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection waits in the queue; taking connections
                // rests a moment rather than spinning on it.
                if (!outOfDescriptors)
                    std::fprintf(stderr, "velmora: phone share: out of file descriptors (%s); "
                                         "new connections wait until some are closed\n", std::strerror(errno));
                outOfDescriptors = true;
                Listen(false);
                rest = Attach(g_timeout_source_new(kRestMs), context);
                g_source_set_callback(rest, Rested, this, nullptr);
            }
            return;
        }
        outOfDescriptors = false;
        const std::string peer = PeerText(ss);
        if (perAddress[peer] >= limits.maxPerAddress) {
            // Best effort: the answer fits in the socket's buffer.
            const std::string busy = Plain(503, "Retry-After: 1\r\n");
            (void)!send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            shutdown(fd, SHUT_WR);
            close(fd);
            continue;
        }
        ++perAddress[peer];
        connections.emplace_back();
        Connection& c = connections.back();
        c.fd = fd;
        c.peer = peer;
        c.impl = this;
        c.started = c.lastProgress = Clock::now();
        Watch(c, G_IO_IN);
        if (!sweep) {
            sweep = Attach(g_timeout_source_new(kSweepMs), context);
            g_source_set_callback(sweep, SweepTick, this, nullptr);
        }
    }
    if (static_cast<int>(connections.size()) >= limits.maxConnections) Listen(false);
}

void ShareServer::Impl::Watch(Connection& c, GIOCondition condition) {
    Destroy(c.io);
    c.io = g_unix_fd_source_new(c.fd, condition);
    g_source_set_callback(c.io, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(ConnectionReady)), &c,
                          nullptr);
    Attach(c.io, context);
}

void ShareServer::Impl::Drop(Connection* c) {
    Destroy(c->io);
    close(c->fd);
    auto count = perAddress.find(c->peer);
    if (count != perAddress.end() && --count->second <= 0) perAddress.erase(count);
    connections.remove_if([c](const Connection& k) { return &k == c; });
    if (connections.empty()) Destroy(sweep);
    if (!listeners.empty() && static_cast<int>(connections.size()) < limits.maxConnections) Listen(true);
}

bool ShareServer::Impl::ReadHead(Connection* c) {
    char buffer[kMaxHead];
    const ssize_t n = recv(c->fd, buffer, kMaxHead - c->head.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) {
        Drop(c);  // gone before its request was whole
        return false;
    }
    bytesRead += static_cast<uint64_t>(n);
    c->head.append(buffer, static_cast<size_t>(n));
    size_t end = c->head.find("\r\n\r\n");
    if (end == std::string::npos) end = c->head.find("\n\n");
    if (end == std::string::npos) {
        if (c->head.size() < kMaxHead) return true;
        c->out = {{Plain(431)}};
    } else {
        // What follows the head (a body, another request) is never read.
        c->head.resize(end);
        Answer(*c);
    }
    c->phase = Connection::Phase::Answer;
    c->lastProgress = Clock::now();
    Watch(*c, G_IO_OUT);
    return Write(c);
}

// The answer to the request whose head is in `c.head`, decided from the
// head alone.
void ShareServer::Impl::Answer(Connection& c) {
    const RequestHead request = ParseRequestHead(c.head);
    if (!request.ok) {
        c.out = {{Plain(400)}};
        return;
    }
    const std::string& method = request.method;
    const std::string& target = request.target;
    const bool body = request.body;
    const int rangeHeaders = request.rangeHeaders;
    const std::string& range = request.range;
    const std::string expected = "/" + token + "/" + owner->FileName();
    // Decoded once; an encoded "/" never counts as one.
    gchar* decoded = g_uri_unescape_string(target.c_str(), "/");
    const bool found = decoded && SameText(decoded, expected);
    g_free(decoded);
    if (!found) {
        c.out = {{Plain(404)}};
        return;
    }
    const bool head = method == "HEAD";
    if (!head && method != "GET") {
        c.out = {{Plain(405, "Allow: GET, HEAD\r\n")}};
        return;
    }
    if (body) {
        c.out = {{Plain(413)}};
        return;
    }

    const int64_t size = Size();
    std::vector<Piece> pieces;
    int status = 200;
    if (rangeHeaders == 1 && ParseRanges(range, size, &pieces)) {
        if (pieces.empty()) {
            c.out = {{Plain(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n")}};
            return;
        }
        // Past a few parts the whole file is given, which is no more bytes.
        if (static_cast<int>(pieces.size()) <= limits.maxRanges) status = 206;
    }
    if (status == 200) pieces = {{0, size}};

    std::string headers = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                          "\r\nServer: Velmora\r\nConnection: close\r\nCache-Control: no-store\r\n"
                          "Accept-Ranges: bytes\r\nContent-Disposition: " +
                          Disposition(owner->FileName()) + "\r\n";
    std::vector<Connection::Segment> out;
    int64_t length = 0;
    if (status == 206 && pieces.size() > 1) {
        headers += "Content-Type: multipart/byteranges; boundary=" + boundary + "\r\n";
        for (const Piece& p : pieces) {
            std::string part = "\r\n--" + boundary + "\r\nContent-Type: " + mediaType + "\r\nContent-Range: bytes " +
                               std::to_string(p.first) + "-" + std::to_string(p.second - 1) + "/" +
                               std::to_string(size) + "\r\n\r\n";
            length += static_cast<int64_t>(part.size()) + (p.second - p.first);
            out.push_back({std::move(part)});
            out.push_back({"", p.first, p.second - p.first});
        }
        std::string last = "\r\n--" + boundary + "--\r\n";
        length += static_cast<int64_t>(last.size());
        out.push_back({std::move(last)});
    } else {
        headers += "Content-Type: " + mediaType + "\r\n";
        if (status == 206)
            headers += "Content-Range: bytes " + std::to_string(pieces[0].first) + "-" +
                       std::to_string(pieces[0].second - 1) + "/" + std::to_string(size) + "\r\n";
        length = pieces[0].second - pieces[0].first;
        if (length > 0) out.push_back({"", pieces[0].first, length});
    }
    headers += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    c.out.clear();
    c.out.push_back({std::move(headers)});
    if (!head) {
        c.out.insert(c.out.end(), out.begin(), out.end());
        c.gives = pieces;
        c.counts = true;
    }
}

bool ShareServer::Impl::Write(Connection* c) {
    while (c->segment < c->out.size()) {
        const Connection::Segment& s = c->out[c->segment];
        const char* from = s.text.empty() ? Data() + s.from : s.text.data();
        const int64_t total = s.text.empty() ? s.length : static_cast<int64_t>(s.text.size());
        if (c->written >= total) {
            ++c->segment;
            c->written = 0;
            continue;
        }
        const ssize_t n = send(c->fd, from + c->written, static_cast<size_t>(total - c->written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            Drop(c);  // the client went away before the whole answer
            return false;
        }
        c->written += n;
        c->lastProgress = Clock::now();
    }
    Finish(c);
    return true;
}

// The answer is written out: it counts, and what the client still sends is
// read and dropped until it closes its side.
void ShareServer::Impl::Finish(Connection* c) {
    if (c->counts) NoteGiven(c->peer, c->gives);
    c->out.clear();
    c->gives.clear();
    c->counts = false;
    shutdown(c->fd, SHUT_WR);
    c->phase = Connection::Phase::Drain;
    c->lastProgress = Clock::now();
    Watch(*c, G_IO_IN);
}

bool ShareServer::Impl::Drain(Connection* c) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n > 0) {
            bytesRead += static_cast<uint64_t>(n);
            c->drained += static_cast<size_t>(n);
            if (c->drained < kMaxDrain) continue;
        }
        Drop(c);
        return false;
    }
}

// Every connection has a time it must be done by: its request's head within
// the request timeout, an answer's next bytes taken within the idle
// timeout, and the client's side closed soon after the answer.
void ShareServer::Impl::Sweep() {
    const auto now = Clock::now();
    for (auto i = connections.begin(); i != connections.end();) {
        Connection& c = *i++;
        const bool late = c.phase == Connection::Phase::Head     ? now - c.started >= limits.requestTimeout
                          : c.phase == Connection::Phase::Answer ? now - c.lastProgress >= limits.idleTimeout
                                                                 : now - c.lastProgress >= kDrainTime;
        if (late) Drop(&c);
    }
}

std::unique_ptr<ShareServer> ShareServer::Start(const std::string& path, const std::vector<NetworkAddress>& addresses,
                                                std::string* error, std::chrono::milliseconds lifetime,
                                                const ShareLimits& limits) {
    std::string ignored;
    if (!error) error = &ignored;
    error->clear();
    std::unique_ptr<ShareServer> self(new ShareServer());
    self->m_path = path;
    self->m_fileName = BaseName(path);
    self->m_impl = std::make_unique<Impl>();
    Impl& impl = *self->m_impl;
    impl.owner = self.get();
    impl.limits = limits;
    impl.limits.maxConnections = std::max(1, impl.limits.maxConnections);
    impl.limits.maxPerAddress = std::max(1, impl.limits.maxPerAddress);
    impl.limits.maxRanges = std::max(1, impl.limits.maxRanges);
    impl.context = g_main_context_ref_thread_default();
    impl.mediaType = MediaTypeForFile(self->m_fileName);
    impl.token = RandomToken();
    impl.boundary = RandomToken();
    if (impl.token.empty() || impl.boundary.empty() || self->m_fileName.empty()) {
        *error = "Velmora could not make a private address for the ringtone.";
        return nullptr;
    }
    impl.content = ReadSharedFile(path, error);
    if (!impl.content) return nullptr;
    if (addresses.empty()) {
        *error = "This computer is not connected to a local network (a Wi-Fi or cable network at home or at work), "
                 "so a phone cannot reach it.";
        return nullptr;
    }

    // One port for every address when the system allows it, so the links
    // differ only in the address.
    int port = 0;
    std::string lastError;
    for (const NetworkAddress& a : addresses) {
        int bound = 0;
        int fd = ListenOn(a.address, port, limits.backlog, &bound);
        if (fd < 0 && port != 0) fd = ListenOn(a.address, 0, limits.backlog, &bound);
        if (fd < 0) {
            lastError = errno == EMFILE || errno == ENFILE ? "too many files open" : std::strerror(errno);
            continue;
        }
        impl.listeners.push_back(fd);
        Link link;
        link.where = a;
        link.port = bound;
        if (port == 0) port = bound;
        const std::string host = a.ipv6 ? "[" + a.address + "]" : a.address;
        link.url = "http://" + host + ":" + std::to_string(link.port) + "/" + impl.token + "/" +
                   PercentEncode(self->m_fileName, PercentStyle::QueryValue);
        self->m_links.push_back(std::move(link));
    }
    if (self->m_links.empty()) {
        *error = "Velmora could not open a port for the phone" + (lastError.empty() ? "" : " (" + lastError + ")") + ".";
        return nullptr;
    }
    impl.Listen(true);
    self->m_deadline = Clock::now() + lifetime;
    impl.timer = Attach(g_timeout_source_new(static_cast<guint>(lifetime.count())), impl.context);
    g_source_set_callback(impl.timer, TimeUp, &impl, nullptr);
    return self;
}

ShareServer::~ShareServer() { Stop(); }

// May be called again: the first reason stays, so the destructor's Stop after a time-out leaves
// End::TimeUp.
void ShareServer::Stop(End why) {
    if (m_impl) m_impl->Close();
    if (m_end == End::None) m_end = why;
}

std::chrono::milliseconds ShareServer::Left() const {
    if (m_end != End::None) return std::chrono::milliseconds(0);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

int ShareServer::Connections() const { return m_impl ? static_cast<int>(m_impl->connections.size()) : 0; }

uint64_t ShareServer::BytesRead() const { return m_impl ? m_impl->bytesRead : 0; }

}  // namespace velmora
