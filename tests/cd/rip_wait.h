#pragma once
// Polls the rip status as a page does until it holds a final value.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/job_state.h"

namespace velmora::testing {

inline int WaitForRipEnd(const JobState& state) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        const int status = state.m_ripStatus.load(std::memory_order_acquire);
        if (status >= 100) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the rip never ended";
    return -1;
}

}  // namespace velmora::testing
