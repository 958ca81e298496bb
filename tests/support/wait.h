#pragma once
// Waiting for a condition with a deadline: the one way the tests wait for
// something another thread or process does.
#include <chrono>
#include <functional>
#include <thread>

namespace velmora::testing {

// Checks `done` until it holds or `limit` has passed, sleeping `step`
// between checks (a check that starts processes wants a longer step).
// Answers whether it held; the last check comes at or after the deadline.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30),
                    std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace velmora::testing
