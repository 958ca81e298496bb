#pragma once
// Runs one command-line tool as a child process and drains its output.
//
// The child's standard output and error share one pipe; its standard input
// is at end of file.  Output is read in 512-byte chunks and, after each chunk,
// the break flag is looked at: when it is set the runner stops reading and
// returns at once, leaving the child running (it is reaped in the background).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

enum class ToolOutcome { NotStarted, Ended, StillRunning };

struct ToolResult {
    ToolOutcome outcome = ToolOutcome::NotStarted;
    int exitCode = -1;  // meaningful when outcome is Ended
    bool Succeeded() const { return outcome == ToolOutcome::Ended && exitCode == 0; }
};

enum class ToolOutput { Discard, KeepLastChunk };

// `argv[0]` is the tool's path.  While the child runs its pid is in
// `*pidSlot` (when given); the slot is cleared again once the child has been
// waited for or abandoned, unless another run has recorded its own pid there
// meanwhile.  In KeepLastChunk mode `*lastChunk` receives the most recent
// non-empty chunk read.
ToolResult RunTool(const std::vector<std::string>& argv, std::atomic<uint32_t>* pidSlot,
                   const std::atomic<bool>& breakFlag, ToolOutput mode = ToolOutput::Discard,
                   std::string* lastChunk = nullptr);

}  // namespace velmora
