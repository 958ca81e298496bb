#pragma once
// Waits for the end of a rip as a page sees it (a final status), and then
// for the worker's clean-up: the status comes before the worker has closed
// the file of a failed or broken copy, so a test that reads the file must
// wait until the worker has let go of the job state, which it holds until
// the file is closed and the drive handle given back.
#include <gtest/gtest.h>

#include <chrono>

#include "common/job_state.h"
#include "tests/support/wait.h"

namespace velmora::testing {

// The final status, or -1 (with a test failure) when there was none within
// a minute.  `owners`: the references to the state besides the worker's.
inline int WaitForRipEnd(const JobStatePtr& state, long owners = 1) {
    int status = -1;
    if (!WaitFor([&] { return (status = state->m_ripStatus.load(std::memory_order_acquire)) >= 100; },
                 std::chrono::seconds(60), std::chrono::milliseconds(1))) {
        ADD_FAILURE() << "the rip never ended";
        return -1;
    }
    if (!WaitFor([&] { return state.use_count() <= owners; }, std::chrono::seconds(60),
                 std::chrono::milliseconds(1)))
        ADD_FAILURE() << "the rip worker never let go of the job state";
    return status;
}

}  // namespace velmora::testing
