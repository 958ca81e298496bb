#pragma once
// The private local socket between the program and its pages' web
// processes.  It lives in a folder only the user can enter (0700), and the
// program accepts only peers running as the same user.
#include <sys/types.h>

#include <string>

namespace velmora::bridge_socket {

// Creates a fresh 0700 folder under $XDG_RUNTIME_DIR ($TMPDIR or /tmp when
// that is missing or too long a path for a socket address), held locked
// until RemoveSocket, and returns the socket path inside it; the folders of
// copies that were killed are removed first.  Empty on failure, with `error`.
std::string MakePrivateSocketPath(std::string* error);

// A non-blocking listening socket bound to `path`; -1 on failure.
int Listen(const std::string& path, std::string* error);

// Accepts one pending connection (non-blocking, close-on-exec).  A peer
// whose user id is not `allowedUid` is refused and closed.  Returns -1 when
// nothing is pending or the peer was refused; `*refused` tells which.
int AcceptPeer(int listenFd, uid_t allowedUid, pid_t* peerPid, bool* refused);

// The user id of the process on the other end of `fd`, or -1.
long PeerUid(int fd);

// A blocking connection to `path`; -1 on failure.
int Connect(const std::string& path);

// Writes all of `data`; on a non-blocking socket waits up to `timeoutMs`
// for room each time it is full.  False on error, timeout or a closed peer.
bool WriteAll(int fd, const char* data, size_t size, int timeoutMs);

// Blocking read of one whole frame (header and payload) into `frame`.
// False on end of stream, error, or a header announcing an oversized frame.
// For its first `spinUs` microseconds it polls the socket without sleeping:
// an answer that comes back at once is then taken without the cost of
// waking a sleeping thread.
bool ReadFrame(int fd, std::string* frame, int spinUs = 0);

// True when data (or the end of the stream) arrives on `fd` within
// `spinUs` microseconds, polled without sleeping.
bool SpinForData(int fd, int spinUs);

// Removes the socket file and its private folder, and ends its lock.
void RemoveSocket(const std::string& path);

}  // namespace velmora::bridge_socket
