#pragma once
// The tool children that are alive and not yet reaped.
//
// A pid is in the registry from just after its spawn until just before it
// is reaped.  While it is there the process is our unreaped child, so its pid
// cannot have been handed to another process; signalling only registered
// pids (under the registry lock) therefore never hits a stranger.
#include <sys/types.h>

namespace velmora {

void RegisterChild(pid_t pid);

// Sends `sig` to `pid` if it is one of our registered children; answers
// whether it was sent.
bool SignalChildIfLive(pid_t pid, int sig);

// Waits until the child has ended, without reaping it, and answers its exit
// code (128 + the signal number when a signal ended it; -1 when it cannot be
// waited for).
int AwaitChildExit(pid_t pid);

// Drops the child from the registry, then reaps it.
void ReleaseChild(pid_t pid);

// For a child the runner stops reading: a background thread keeps draining
// its output (so it neither blocks on a full pipe nor dies writing to a
// closed one), then waits for it and reaps it.  Takes ownership of `outFd`.
void ReapChildInBackground(pid_t pid, int outFd);

}  // namespace velmora
