#pragma once
// The tool children that are alive and not yet reaped.
//
// A pid is in the registry from just after its spawn until just before it
// is reaped.  While it is there the process is our unreaped child, so its pid
// cannot have been handed to another process; signalling only registered
// pids (under the registry lock) therefore never hits a stranger.  Every
// child leads a process group of its own (its pid is the group's id), and a
// signal goes to that whole group, so whatever the tool started ends with it.
#include <sys/types.h>

#include <chrono>

namespace velmora {

// How long a child may take to end after it was asked to terminate before
// it is killed.
inline constexpr std::chrono::milliseconds kTerminateGrace{500};

// Records a child.  The first registration also arranges for every child
// still registered to be ended when the program exits.
void RegisterChild(pid_t pid);

// Sends `sig` to the process group of `pid` if it is one of our registered
// children; answers whether it was sent.
bool SignalChildIfLive(pid_t pid, int sig);

// Whether a registered child has ended (it is not reaped).
bool ChildHasEnded(pid_t pid);

// Waits until the child has ended, without reaping it, and answers its exit
// code (128 + the signal number when a signal ended it; -1 when it cannot be
// waited for).
int AwaitChildExit(pid_t pid);

// Drops the child from the registry, then reaps it.
void ReleaseChild(pid_t pid);

// Asks every registered child to terminate, waits up to the grace for them,
// then kills those still running.  They stay registered: their runners reap
// them.  Runs by itself when the program exits.
void EndAllChildren();

}  // namespace velmora
