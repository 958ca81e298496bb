// Measures the floor under the page bridge on this machine: request/answer
// round trips of bridge frames between two processes over the same kind of
// Unix socket, both sides blocking.  Prints the mean microseconds per trip;
// given a number of rounds too, the trips are timed in that many rounds and
// the median round's mean and the best round's mean are printed.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/bridge_socket.h"
#include "bridge/frame.h"

int main(int argc, char** argv) {
    using namespace velmora;
    int trips = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        close(sv[0]);
        std::string in;
        std::string answer = frame::EncodeAnswer({S_OK, Variant::Bstr("300")});
        while (bridge_socket::ReadFrame(sv[1], &in)) {
            frame::Request req;
            frame::DecodeRequest(reinterpret_cast<const uint8_t*>(in.data()) + 4, in.size() - 4, &req);
            if (!bridge_socket::WriteAll(sv[1], answer.data(), answer.size(), -1)) break;
        }
        _exit(0);
    }
    close(sv[1]);
    std::string out, in;
    std::vector<double> means;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < trips; ++i) {
            out.clear();
            frame::AppendRequest(&out, "DTE_GetVersion", DISPATCH_METHOD, {});
            if (!bridge_socket::WriteAll(sv[0], out.data(), out.size(), -1) || !bridge_socket::ReadFrame(sv[0], &in))
                return 1;
        }
        means.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                        trips);
    }
    close(sv[0]);
    waitpid(child, nullptr, 0);
    std::sort(means.begin(), means.end());
    if (rounds == 1)
        std::printf("%.2f\n", means[0]);
    else
        std::printf("%.2f %.2f\n", means[means.size() / 2], means[0]);
    return 0;
}
