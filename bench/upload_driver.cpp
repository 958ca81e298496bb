// Helper of bench/upload.sh.
//   upload_driver serve             a loopback HTTP server that takes POST bodies,
//                                   discards them and answers 200; prints its port
//                                   and runs until its standard input closes
//   upload_driver upload <host:port> <file>
//                                   one upload as a page starts it; prints the
//                                   seconds from the launch to status 100
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/job_state.h"
#include "net/net.h"

namespace {

// Serves one request on its own thread. Header bytes gather in `head` until the blank line
// arrives; from then on the body is only counted down in `left` and its bytes are overwritten by
// the next read. A negative `left` means the header is still incomplete.
void Sink(int fd) {
    static thread_local char buf[1 << 16];
    std::string head;
    long left = -1;
    while (true) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (left < 0) {
            head.append(buf, static_cast<size_t>(n));
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            long length = 0;
            // Each `p` is the line break before a header line, and the search stops at the blank
            // line. The value starts at p + 17: 2 for the break, 15 for the name and colon.
            // Without the header the length stays 0 and the reply goes out at once.
            for (size_t p = head.find("\r\n"); p < end; p = head.find("\r\n", p + 2)) {
                if (strncasecmp(head.c_str() + p + 2, "Content-Length:", 15) == 0)
                    length = std::strtol(head.c_str() + p + 17, nullptr, 10);
            }
            // The last read may already hold body bytes: with a length of 1000, `end` at 196 and
            // 300 bytes in `head`, 100 have come and 900 are left.
            left = length - static_cast<long>(head.size() - (end + 4));
        } else {
            left -= n;
        }
        if (left <= 0) break;
    }
    const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
    close(fd);
}

int Serve() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back into
    // `a`.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("upload_driver: listen");
        return 1;
    }
    std::printf("%d\n", ntohs(a.sin_port));
    // Output to a pipe is buffered and the accept loop below never returns, so without the flush
    // the reader would not see the port.
    std::fflush(stdout);
    std::thread([] {
        char c;
        while (read(0, &c, 1) > 0) {
        }
        std::exit(0);
    }).detach();
    while (true) {
        int fd = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread(Sink, fd).detach();
    }
}

int Upload(const char* server, const char* file) {
    // Set before the launch, while no upload thread can be reading the environment.
    setenv("VELMORA_SERVER", server, 1);
    auto state = std::make_shared<velmora::JobState>();
    auto t0 = std::chrono::steady_clock::now();
    if (!velmora::LaunchUpload(state, file, "bench")) return 1;
    while (velmora::Load(state->m_upStatus) < 100) std::this_thread::sleep_for(std::chrono::microseconds(100));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The loop ends at any status of 100 or more; only 100 itself is success.
    if (velmora::Load(state->m_upStatus) != 100) {
        std::fprintf(stderr, "upload_driver: the upload failed\n");
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return Serve();
    if (argc == 4 && std::strcmp(argv[1], "upload") == 0) return Upload(argv[2], argv[3]);
    std::fprintf(stderr, "usage: upload_driver serve | upload <host:port> <file>\n");
    return 2;
}
