/*
 * Sets up the Unix stream socket between the program and its web processes, and moves whole frames
 * over it. The listening side calls MakePrivateSocketPath, then Listen on the returned path, then
 * AcceptPeer for each connection, and RemoveSocket with that same path at the end. The other side
 * calls Connect, then WriteAll and ReadFrame in turn. Only the folder map is shared between calls,
 * under its mutex; the path string is its key. The other functions work on the descriptor or path
 * they are given.
 */
#include "bridge/bridge_socket.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "bridge/frame.h"
#include "common/private_folder.h"

namespace velmora::bridge_socket {
namespace {

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The terminator must fit too: on Linux sun_path has 108 bytes, so a path of 107 characters
    // passes and one of 108 is refused.
    if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string Errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

bool UsableFolder(const char* dir) {
    struct stat st;
    return dir && *dir == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
           access(dir, W_OK | X_OK) == 0;
}

// Specific enough that no other folder of ours in a shared /tmp shares it.
constexpr const char* kFolderPrefix = "velmora-bridge-";
constexpr const char* kSocketName = "/bridge";

// The socket folders of this process, each held locked until RemoveSocket.
std::mutex g_foldersMutex;
std::map<std::string, std::unique_ptr<PrivateFolder>> g_folders;

}  // namespace

std::string MakePrivateSocketPath(std::string* error) {
    // The runtime folder first; when its path leaves no room for the socket's
    // name in an address, a shorter folder.  Folders left by copies that
    // were killed are removed on the way.
    const size_t room = sizeof(sockaddr_un{}.sun_path) - 1;
    // The final 1 is the slash between base and folder name. The sum is 15 + 6 + 7 + 1 = 29, so
    // with room for 107 characters a base of 78 is taken and one of 79 is skipped.
    const size_t tail = std::strlen(kFolderPrefix) + std::strlen("XXXXXX") + std::strlen(kSocketName) + 1;
    std::string tooLong;
    const char* bases[] = {getenv("XDG_RUNTIME_DIR"), getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
        if (!UsableFolder(base)) continue;
        std::string folder = base;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.size() + tail > room) {
            tooLong = folder;
            continue;
        }
        RemoveAbandonedFolders(folder, kFolderPrefix);
        auto made = PrivateFolder::Create(folder, kFolderPrefix, error);
        if (!made) continue;
        std::string path = made->Path() + kSocketName;
        std::lock_guard<std::mutex> lock(g_foldersMutex);
        // The map takes ownership, so the folder outlives this call and stays locked until
        // RemoveSocket erases the entry.
        g_folders[path] = std::move(made);
        return path;
    }
    // A message already in `error` is kept, as it may say more than this general one.
    if (error && error->empty()) *error = "no folder for the socket" + (tooLong.empty() ? "" : ": path too long in " + tooLong);
    return {};
}

int Listen(const std::string& path, std::string* error) {
    sockaddr_un addr;
    if (!FillAddress(path, &addr)) {
        if (error) *error = "bad socket path";
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = Errno("socket");
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        // The message is built before close(), which may overwrite errno.
        if (error) *error = Errno("bind/listen");
        close(fd);
        return -1;
    }
    return fd;
}

long PeerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
    return static_cast<long>(cred.uid);
}

int AcceptPeer(int listenFd, uid_t allowedUid, pid_t* peerPid, bool* refused) {
    if (refused) *refused = false;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return -1;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel records these credentials when the peer connects, so the peer cannot choose them
    // in what it sends. A failed or short result counts as a refusal, the same as a different user
    // id.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
        cred.uid != allowedUid) {
        close(fd);
        if (refused) *refused = true;
        return -1;
    }
    if (peerPid) *peerPid = cred.pid;
    return fd;
}

int Connect(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size, int timeoutMs) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here; otherwise SIGPIPE would by
        // default end the process.
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // The timeout starts afresh at each wait, so a slow peer that keeps taking a little
            // can stretch the whole write well beyond `timeoutMs`. A negative value waits without
            // limit.
            int rc = poll(&p, 1, timeoutMs);
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool SpinForData(int fd, int spinUs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(spinUs);
    char probe;
    do {
        // MSG_PEEK leaves the byte in the socket for the read that follows. The loop tests its
        // deadline last, so even a zero `spinUs` probes once.
        ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0) return true;  // data, or the end of the stream
        // A real error also ends the spin with true, so that the caller's next read meets it and
        // reports it.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool ReadFrame(int fd, std::string* out, int spinUs) {
    // Most frames fit in one read into a buffer on the stack; only the bytes
    // read are copied out, so a small answer costs no clearing of a large
    // buffer.  A longer frame is read on into `out`, sized from its header.
    char first[16 * 1024];
    if (spinUs > 0) SpinForData(fd, spinUs);
    ssize_t n;
    do n = read(fd, first, sizeof first);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    out->assign(first, static_cast<size_t>(n));
    size_t have = static_cast<size_t>(n);
    uint32_t payload = 0;
    for (;;) {
        frame::Peek peek = frame::PeekFrame(reinterpret_cast<const uint8_t*>(out->data()), have, &payload);
        if (peek == frame::Peek::Bad) return false;
        if (peek == frame::Peek::Ready) {
            // Bytes past the frame are dropped here, so the peer must not send another frame until
            // this one has been read.
            out->resize(frame::kHeaderSize + payload);
            return true;
        }
        // `have` counts the valid bytes, while `out` may already be larger. Until the header is
        // complete only its missing bytes are asked for; after that the target is header plus
        // payload. With 16384 bytes in and a payload of 50000, the buffer grows to the header size
        // plus 50000 and reading goes on at offset 16384.
        const size_t want = have >= frame::kHeaderSize ? frame::kHeaderSize + payload : frame::kHeaderSize;
        if (out->size() < want) out->resize(want);
        n = read(fd, out->data() + have, out->size() - have);
        if (n > 0) {
            have += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

void RemoveSocket(const std::string& path) {
    if (path.empty()) return;
    unlink(path.c_str());
    // Declared outside the locked block so that the folder is destroyed after the mutex is
    // released. A second call with the same path finds no entry and returns.
    std::unique_ptr<PrivateFolder> folder;
    {
        std::lock_guard<std::mutex> lock(g_foldersMutex);
        auto it = g_folders.find(path);
        if (it == g_folders.end()) return;
        folder = std::move(it->second);
        g_folders.erase(it);
    }
}  // the folder is removed here

}  // namespace velmora::bridge_socket
