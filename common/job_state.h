#pragma once
// The fields that job workers share with the user-interface thread.
//
// They live in their own heap block held by shared_ptr: the main window owns
// one reference and every worker thread takes another, so a worker that is
// still running when the window is destroyed writes into memory that stays
// valid until the worker ends.  Statuses, pids, the song length and the
// break flag are single atomics (relaxed order is enough: each is one value).
// The response text is published before its status with release/acquire.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// The tool jobs whose failures carry a cause the page can read.
enum class JobKind { Transcode, Waveform, Ringtone, Normalize, Count };

struct JobState {
    std::atomic<int32_t> m_xhStatus{0};
    std::atomic<int32_t> m_tsStatus{0};
    std::atomic<uint32_t> m_transcodePid{0};
    std::atomic<int32_t> m_wfStatus{0};
    std::atomic<int32_t> m_songLength{0};
    // The song's length in hundredths as the running transcode's ffmpeg
    // reports it at its start (0 until then): the page works with it before
    // the waveform job gives the exact one.
    std::atomic<int32_t> m_tsDuration{0};
    std::atomic<uint32_t> m_waveformPid{0};
    std::atomic<int32_t> m_rtStatus{0};
    std::atomic<int32_t> m_upStatus{0};
    std::atomic<int32_t> m_ripStatus{0};
    std::atomic<int32_t> m_norStatus{0};
    std::atomic<bool> m_bBreak{false};

    // Set once the main window is gone; workers may stop early when they see it.
    std::atomic<bool> m_windowGone{false};

    // Incremented by every page request launch; a request only publishes its
    // result while it is still the newest one.
    std::atomic<uint64_t> m_xhGeneration{0};

    std::string XhResponse() const {
        std::lock_guard<std::mutex> lock(m_xhMutex);
        return m_xhResponse;
    }
    void SetXhResponse(std::string text) {
        std::lock_guard<std::mutex> lock(m_xhMutex);
        m_xhResponse = std::move(text);
    }

    // ---- launches ----
    //
    // Every launch of a job has a break flag of its own: a break ends the
    // jobs that run when it comes, and a later launch, which clears the
    // shared flag above, brings none of them back.  Every launch also has a
    // number among the launches of its kind (a JobName's value): a worker
    // writes the fields the page reads only while its launch is the newest
    // of its kind, so the status a page polls is that of the launch it made
    // last, never of an older worker that ends after it.
    struct Launch {
        int kind = -1;
        uint64_t number = 0;
        std::shared_ptr<std::atomic<bool>> broken = std::make_shared<std::atomic<bool>>(false);
        const std::atomic<bool>& Broken() const { return *broken; }
    };
    static constexpr int kLaunchKinds = 16;

    // A new launch of `kind`; `reset(*this)` runs under the launches' lock,
    // so that no older worker's write comes between it and the new number.
    template <typename Reset>
    Launch BeginLaunch(int kind, Reset reset) {
        Launch l;
        l.kind = kind;
        std::lock_guard<std::mutex> lock(m_launchMutex);
        l.number = ++m_newest[kind];
        reset(*this);
        Track(l.broken);
        return l;
    }
    // A launch that writes none of the page's fields: only its break flag.
    Launch BeginUncounted() {
        Launch l;
        std::lock_guard<std::mutex> lock(m_launchMutex);
        Track(l.broken);
        return l;
    }
    // Runs `write` when `l` is still the newest launch of its kind; answers
    // whether it did.
    template <typename Write>
    bool IfNewest(const Launch& l, Write write) {
        std::lock_guard<std::mutex> lock(m_launchMutex);
        if (l.kind < 0 || m_newest[l.kind] != l.number) return false;
        write();
        return true;
    }
    bool IsNewest(const Launch& l) {
        std::lock_guard<std::mutex> lock(m_launchMutex);
        return l.kind >= 0 && m_newest[l.kind] == l.number;
    }
    // The break: the shared flag, and every launch that still runs.
    void BreakRunning() {
        std::lock_guard<std::mutex> lock(m_launchMutex);
        m_bBreak.store(true, std::memory_order_relaxed);
        for (const auto& w : m_running) {
            if (auto flag = w.lock()) flag->store(true, std::memory_order_relaxed);
        }
    }

    // Why the last job of a kind failed ("<cause>:::<path>"), empty while it
    // runs and after a success.  Written before the job's final status.
    std::string Failure(JobKind kind) const {
        std::lock_guard<std::mutex> lock(m_xhMutex);
        return m_failure[static_cast<int>(kind)];
    }
    void SetFailure(JobKind kind, std::string text) {
        std::lock_guard<std::mutex> lock(m_xhMutex);
        m_failure[static_cast<int>(kind)] = std::move(text);
    }

private:
    // Under m_launchMutex: keeps the flags of launches whose workers hold them.
    void Track(const std::shared_ptr<std::atomic<bool>>& flag) {
        std::vector<std::weak_ptr<std::atomic<bool>>> live;
        for (auto& w : m_running) {
            if (!w.expired()) live.push_back(std::move(w));
        }
        live.push_back(flag);
        m_running.swap(live);
    }

    std::mutex m_launchMutex;
    uint64_t m_newest[kLaunchKinds] = {};
    std::vector<std::weak_ptr<std::atomic<bool>>> m_running;

    mutable std::mutex m_xhMutex;
    std::string m_xhResponse;
    std::string m_failure[static_cast<int>(JobKind::Count)];
};

using JobStatePtr = std::shared_ptr<JobState>;

// Relaxed helpers: every shared field is one value on its own.
template <typename T>
inline T Load(const std::atomic<T>& a) { return a.load(std::memory_order_relaxed); }
template <typename T, typename U>
inline void Store(std::atomic<T>& a, U v) { a.store(static_cast<T>(v), std::memory_order_relaxed); }

}  // namespace velmora
