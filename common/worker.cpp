#include "common/worker.h"

#include <atomic>

namespace velmora {
namespace {

// Plain atomic: safe to touch from a worker even while the program exits.
std::atomic<int> g_activeWorkers{0};

}  // namespace

void worker_count::Add() { g_activeWorkers.fetch_add(1, std::memory_order_relaxed); }

// Release: whoever sees the count drop also sees what the worker wrote.
void worker_count::Remove() { g_activeWorkers.fetch_sub(1, std::memory_order_release); }

int ActiveJobWorkers() { return g_activeWorkers.load(std::memory_order_acquire); }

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
