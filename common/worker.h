#pragma once
// Every job's worker thread starts here: the tool jobs, the page request,
// the upload and the CD rip.  A worker is a detached thread that holds its
// own reference to the job state block; the program counts the workers that
// run, so that shutdown can give them a moment to store their last status.
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

namespace worker_count {
void Add();
void Remove();
}  // namespace worker_count

// Runs `body` on a detached thread, counted by ActiveJobWorkers() until it
// has returned (and so until everything it holds has been released).
// False when no thread could be started; `body` then never runs.
template <typename Body>
bool StartWorker(Body body) {
    worker_count::Add();
    try {
        std::thread([b = std::move(body)]() mutable {
            b();
            worker_count::Remove();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        worker_count::Remove();
        return false;
    }
}

// How many workers are running.
int ActiveJobWorkers();

// Waits until no worker runs, or at most `limit`; true when none runs.
// `meanwhile`, when given, runs between two looks at the count.
bool WaitForJobWorkers(std::chrono::milliseconds limit, const std::function<void()>& meanwhile = {});

}  // namespace velmora
