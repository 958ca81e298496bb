#pragma once
// Runs one command-line tool as a child process and drains its output.
//
// The child's standard output and error share one pipe; its standard input
// is at end of file.  Output is read in 512-byte chunks.  The break flag is
// looked at after each chunk and at least every few hundredths of a second
// while the tool is silent: when it is set the runner ends the tool (and
// whatever the tool started), first asking it to terminate, then killing it
// after a short grace, and returns once it has been reaped.
//
// A tool never outlives the program: it is killed when the program dies,
// however it dies (SIGKILL included).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

namespace velmora {

// Stopped: a break ended the tool before it finished.
enum class ToolOutcome { NotStarted, Ended, Stopped };

struct ToolResult {
    ToolOutcome outcome = ToolOutcome::NotStarted;
    int exitCode = -1;  // meaningful when outcome is Ended
    bool Succeeded() const { return outcome == ToolOutcome::Ended && exitCode == 0; }
};

enum class ToolOutput { Discard, KeepLastChunk };

// `argv[0]` is the tool's path.  While the child runs its pid is in
// `*pidSlot` (when given); the slot is cleared again once the child has been
// waited for, unless another run has recorded its own pid there meanwhile.
// In KeepLastChunk mode `*lastChunk` receives the most recent
// non-empty chunk read.  `onOutput`, when given, sees every chunk as it is
// read, on the calling thread.
ToolResult RunTool(const std::vector<std::string>& argv, std::atomic<uint32_t>* pidSlot,
                   const std::atomic<bool>& breakFlag, ToolOutput mode = ToolOutput::Discard,
                   std::string* lastChunk = nullptr,
                   const std::function<void(std::string_view)>& onOutput = {});

}  // namespace velmora
