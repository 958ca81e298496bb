#include "app/ui_thread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace velmora {

namespace {

struct PendingCall {
    const std::function<void()>* fn;
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
};

gboolean RunPending(gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    (*call->fn)();
    std::lock_guard<std::mutex> lock(call->mutex);
    call->done = true;
    call->doneChanged.notify_all();
    return G_SOURCE_REMOVE;
}

}  // namespace

void CallOnUiThread(const std::function<void()>& fn) {
    PendingCall call;
    call.fn = &fn;
    // GLib calls at once when this thread owns the default context or can take
    // it (no loop runs); otherwise it queues the call for the loop's thread.
    g_main_context_invoke(nullptr, RunPending, &call);
    std::unique_lock<std::mutex> lock(call.mutex);
    call.doneChanged.wait(lock, [&] { return call.done; });
}

void RunHandedOverCalls() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace velmora
