#pragma once
// Every job's worker thread starts here: the tool jobs, the page request,
// the upload and the CD rip.  A worker is a detached thread that holds its
// own reference to the job state block; the program counts the workers that
// run, so that shutdown can give them a moment to store their last status.
#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/job_state.h"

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

// The jobs a failure line can be about, and the kinds of launches.
enum class JobName { Transcode, Waveform, Ringtone, Normalize, Rip, PageRequest, Upload, Peaks, Stretch };

// Launches a job of `kind` with a launch of its own (see JobState::Launch):
// `reset(state)` runs on the caller's thread, under the launches' lock, the
// shared break flag is cleared, and `work(state, launch)` runs on a worker.
// The worker breaks on its launch's flag and writes the page's fields only
// through state.IfNewest(launch, ...).  Answers whether the worker started.
template <typename Reset, typename Work>
bool LaunchCountedJob(const JobStatePtr& state, JobName kind, Reset reset, Work work) {
    JobState::Launch launch = state->BeginLaunch(static_cast<int>(kind), [&](JobState& s) {
        reset(s);
        Store(s.m_bBreak, false);
    });
    return StartWorker([state = JobStatePtr(state), launch = std::move(launch), work = std::move(work)]() mutable {
        JobStatePtr held = std::move(state);
        JobState::Launch own = std::move(launch);
        Work body = std::move(work);
        body(*held, own);
    });
}

// Launches a page's job the way every job is launched: `reset(state)`
// resets the job's fields on the caller's thread (its status to the
// launched value, its failure cleared, its child's pid forgotten), the
// shared break flag is cleared, and `work(state)` runs on a worker that
// holds its own reference to the state, so that it may end after the
// window.  The record `work` holds carries the page's arguments alone; the
// worker reaches the shared fields through `state`.  Answers whether the
// worker started; when it did not, the fields stay as `reset` left them, so
// a page that polls sees the job as launched but never ending, and must
// look at the answer first.
template <typename Reset, typename Work>
bool LaunchJob(const JobStatePtr& state, Reset reset, Work work) {
    reset(*state);
    Store(state->m_bBreak, false);
    return StartWorker([state = JobStatePtr(state), work = std::move(work)]() mutable {
        // Both are let go before the worker stops being counted.
        JobStatePtr held = std::move(state);
        Work body = std::move(work);
        body(*held);
    });
}


// The one way a job says why it failed: one line on standard error,
// "velmora: <what did not happen>: <reason>", written whole, so that lines
// of jobs that fail at once never mix.  A break is no failure and says
// nothing.
void ReportJobFailure(JobName job, const std::string& reason);
// That line, its end included.
std::string JobFailureLine(JobName job, const std::string& reason);

// How many workers are running.
int ActiveJobWorkers();

// Waits until no worker runs, or at most `limit`; true when none runs.
// `meanwhile`, when given, runs between two looks at the count.
bool WaitForJobWorkers(std::chrono::milliseconds limit, const std::function<void()>& meanwhile = {});

}  // namespace velmora
