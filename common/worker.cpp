#include "common/worker.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velmora {
namespace {

// Plain atomic: safe to touch from a worker even while the program exits.
std::atomic<int> g_activeWorkers{0};

}  // namespace

void worker_count::Add() { g_activeWorkers.fetch_add(1, std::memory_order_relaxed); }

// Release: whoever sees the count drop also sees what the worker wrote.
void worker_count::Remove() { g_activeWorkers.fetch_sub(1, std::memory_order_release); }

int ActiveJobWorkers() { return g_activeWorkers.load(std::memory_order_acquire); }

std::string JobFailureLine(JobName job, const std::string& reason) {
    static const char* const kWhat[] = {
        "the song was not read",          // Transcode
        "the waveform was not drawn",     // Waveform
        "the ringtone was not made",      // Ringtone
        "the ringtone was not evened out",  // Normalize
        "the CD track was not copied",    // Rip
        "the page's request failed",      // PageRequest
        "the ringtone was not sent",      // Upload
        "the waveform's peaks were not read",  // Peaks
        "the stretch was not decoded ahead",   // Stretch
    };
    std::string line = std::string("velmora: ") + kWhat[static_cast<int>(job)] + ": " + reason;
    // One line, whatever the reason holds.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line + "\n";
}

void ReportJobFailure(JobName job, const std::string& reason) {
    const std::string line = JobFailureLine(job, reason);
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

bool WaitForJobWorkers(std::chrono::milliseconds limit, const std::function<void()>& meanwhile) {
    const auto step = std::chrono::milliseconds(10);
    for (auto waited = std::chrono::milliseconds(0); ActiveJobWorkers() > 0; waited += step) {
        if (waited >= limit) return false;
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace velmora
