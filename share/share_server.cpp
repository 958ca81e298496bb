#include "share/share_server.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "common/percent_encoding.h"
#include "share/media_type.h"

namespace velmora {

struct ShareServer::Impl {
    ShareServer* owner = nullptr;
    SoupServer* server = nullptr;
    GSource* timer = nullptr;
    GBytes* content = nullptr;
    std::string token;
    std::string mediaType;

    // The bytes of the file each address has been given since its last
    // download: sorted [from, to) pieces that neither overlap nor touch.
    using Piece = std::pair<int64_t, int64_t>;
    struct Given {
        std::vector<Piece> pieces;
        uint64_t lastAnswer = 0;
    };
    std::map<std::string, Given> given;
    uint64_t answers = 0;

    ~Impl() {
        Close();
        if (content) g_bytes_unref(content);
    }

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
        const int64_t size = static_cast<int64_t>(g_bytes_get_size(content));
        if (size == 0 || (g.pieces.front().first <= 0 && g.pieces.front().second >= size)) {
            given.erase(host);
            owner->m_downloads.push_back(host);
        }
    }
    void Close() {
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
            timer = nullptr;
        }
        if (server) {
            g_signal_handlers_disconnect_by_data(server, this);
            soup_server_disconnect(server);
            g_object_unref(server);
            server = nullptr;
        }
    }
};

namespace {

const char* const kGetMark = "velmora-share-get";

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
// checked to be a regular file of this user.
GBytes* ReadSharedFile(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ELOOP ? "The ringtone's name leads to a link, which Velmora does not share."
                                : std::string("Velmora cannot read the ringtone (") + std::strerror(errno) + ").";
        return nullptr;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        *error = "The ringtone is not a plain file of yours, so Velmora does not share it.";
        return nullptr;
    }
    if (st.st_size > ShareServer::kMaxFileSize) {
        close(fd);
        *error = "The file is too large to hand to a phone.";
        return nullptr;
    }
    std::string data(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != data.size()) {
        *error = "Velmora could not read the whole ringtone.";
        return nullptr;
    }
    return g_bytes_new(data.data(), data.size());
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int ListenerPort(SoupServer* server, const std::string& address) {
    int port = 0;
    GSList* listeners = soup_server_get_listeners(server);
    for (GSList* l = listeners; l; l = l->next) {
        GSocketAddress* local = g_socket_get_local_address(G_SOCKET(l->data), nullptr);
        if (!local) continue;
        if (G_IS_INET_SOCKET_ADDRESS(local)) {
            GInetSocketAddress* inet = G_INET_SOCKET_ADDRESS(local);
            gchar* text = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
            if (address == text) port = g_inet_socket_address_get_port(inet);
            g_free(text);
        }
        g_object_unref(local);
    }
    g_slist_free(listeners);
    return port;
}

bool Listen(SoupServer* server, const std::string& address, int port, GError** err) {
    GInetAddress* ia = g_inet_address_new_from_string(address.c_str());
    if (!ia) return false;
    GSocketAddress* sa = g_inet_socket_address_new(ia, static_cast<guint16>(port));
    g_object_unref(ia);
    const bool ok = soup_server_listen(server, sa, static_cast<SoupServerListenOptions>(0), err);
    g_object_unref(sa);
    return ok;
}

void Answer(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* impl = static_cast<ShareServer::Impl*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");

    const std::string expected = "/" + impl->token + "/" + impl->owner->FileName();
    gchar* decoded = path ? g_uri_unescape_string(path, "/") : nullptr;
    const bool found = decoded && SameText(decoded, expected);
    g_free(decoded);
    if (!found) {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    const char* method = soup_server_message_get_method(msg);
    const bool head = std::strcmp(method, SOUP_METHOD_HEAD) == 0;
    if (!head && std::strcmp(method, SOUP_METHOD_GET) != 0) {
        soup_message_headers_replace(headers, "Allow", "GET, HEAD");
        soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return;
    }
    soup_message_headers_replace(headers, "Content-Type", impl->mediaType.c_str());
    soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
    GHashTable* params = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(params, const_cast<char*>("filename"), const_cast<char*>(impl->owner->FileName().c_str()));
    soup_message_headers_set_content_disposition(headers, "attachment", params);
    g_hash_table_destroy(params);
    // The whole body is given; the server cuts out the ranges asked for,
    // and sends none of it to a HEAD.
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), impl->content);
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    if (!head) g_object_set_data(G_OBJECT(msg), kGetMark, GINT_TO_POINTER(1));
}

// A GET's answer has been written out in full: the bytes it gave.
void Finished(SoupServer*, SoupServerMessage* msg, gpointer data) {
    auto* impl = static_cast<ShareServer::Impl*>(data);
    if (!g_object_get_data(G_OBJECT(msg), kGetMark)) return;
    const guint status = soup_server_message_get_status(msg);
    const int64_t size = static_cast<int64_t>(g_bytes_get_size(impl->content));
    std::vector<ShareServer::Impl::Piece> answer;
    if (status == SOUP_STATUS_OK) {
        answer.emplace_back(0, size);
    } else if (status == SOUP_STATUS_PARTIAL_CONTENT) {
        // The ranges the server cut out of the body, read as it read them.
        SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
        SoupRange* ranges = nullptr;
        int count = 0;
        if (soup_message_headers_get_ranges(request, size, &ranges, &count)) {
            for (int i = 0; i < count; ++i) {
                const int64_t from = std::max<int64_t>(ranges[i].start, 0);
                const int64_t to = std::min<int64_t>(ranges[i].end + 1, size);
                if (from < to) answer.emplace_back(from, to);
            }
            soup_message_headers_free_ranges(request, ranges);
        }
    }
    if (answer.empty()) return;
    const char* host = soup_server_message_get_remote_host(msg);
    impl->NoteGiven(host ? host : "", answer);
}

gboolean TimeUp(gpointer data) {
    auto* impl = static_cast<ShareServer::Impl*>(data);
    g_source_unref(impl->timer);
    impl->timer = nullptr;
    impl->owner->Stop(ShareServer::End::TimeUp);
    return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<ShareServer> ShareServer::Start(const std::string& path, const std::vector<NetworkAddress>& addresses,
                                                std::string* error, std::chrono::milliseconds lifetime) {
    std::string ignored;
    if (!error) error = &ignored;
    error->clear();
    if (addresses.empty()) {
        *error = "This computer is not connected to a local network (a Wi-Fi or cable network at home or at work), "
                 "so a phone cannot reach it.";
        return nullptr;
    }
    std::unique_ptr<ShareServer> self(new ShareServer());
    self->m_path = path;
    self->m_fileName = BaseName(path);
    self->m_impl = std::make_unique<Impl>();
    Impl& impl = *self->m_impl;
    impl.owner = self.get();
    impl.mediaType = MediaTypeForFile(self->m_fileName);
    impl.token = RandomToken();
    if (impl.token.empty() || self->m_fileName.empty()) {
        *error = "Velmora could not make a private address for the ringtone.";
        return nullptr;
    }
    impl.content = ReadSharedFile(path, error);
    if (!impl.content) return nullptr;

    // Raw paths: the address is decoded here, once, and an encoded "/"
    // never counts as one.
    impl.server = soup_server_new("server-header", "Velmora", "raw-paths", TRUE, nullptr);
    soup_server_add_handler(impl.server, nullptr, Answer, &impl, nullptr);
    g_signal_connect(impl.server, "request-finished", G_CALLBACK(Finished), &impl);

    // One port for every address when the system allows it, so the links
    // differ only in the address.
    int port = 0;
    std::string lastError;
    for (const NetworkAddress& a : addresses) {
        GError* err = nullptr;
        bool ok = Listen(impl.server, a.address, port, &err);
        if (!ok && port != 0) {
            g_clear_error(&err);
            ok = Listen(impl.server, a.address, 0, &err);
        }
        if (!ok) {
            if (err) lastError = err->message;
            g_clear_error(&err);
            continue;
        }
        Link link;
        link.where = a;
        link.port = ListenerPort(impl.server, a.address);
        if (port == 0) port = link.port;
        const std::string host = a.ipv6 ? "[" + a.address + "]" : a.address;
        link.url = "http://" + host + ":" + std::to_string(link.port) + "/" + impl.token + "/" +
                   PercentEncode(self->m_fileName, PercentStyle::QueryValue);
        self->m_links.push_back(std::move(link));
    }
    if (self->m_links.empty()) {
        *error = "Velmora could not open a port for the phone" + (lastError.empty() ? "" : " (" + lastError + ")") + ".";
        return nullptr;
    }
    self->m_deadline = std::chrono::steady_clock::now() + lifetime;
    impl.timer = g_timeout_source_new(static_cast<guint>(lifetime.count()));
    g_source_set_callback(impl.timer, TimeUp, &impl, nullptr);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(impl.timer, context);
    g_main_context_unref(context);
    return self;
}

ShareServer::~ShareServer() { Stop(); }

void ShareServer::Stop(End why) {
    if (m_impl) m_impl->Close();
    if (m_end == End::None) m_end = why;
}

std::chrono::milliseconds ShareServer::Left() const {
    if (m_end != End::None) return std::chrono::milliseconds(0);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace velmora
