// Runs one transcode job as a page starts it and waits for its final status.
//   transcode_driver <program folder> <source> <mp3> <wav>            -> exit 0 on status 1
//   transcode_driver --command <program folder> <source> <mp3> <wav>  -> the ffmpeg
//       argument vector the job runs, one argument per line
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "common/worker.h"
#include "jobs/jobs.h"
#include "jobs/tool_commands.h"

int main(int argc, char** argv) {
    using namespace velmora;
    const bool printOnly = argc == 6 && std::strcmp(argv[1], "--command") == 0;
    if (argc != 5 && !printOnly) {
        std::fprintf(stderr, "usage: %s [--command] <program folder> <source> <mp3> <wav>\n", argv[0]);
        return 2;
    }
    char** a = argv + (printOnly ? 2 : 1);
    if (printOnly) {
        for (const std::string& arg : TranscodeCommand(a[0], a[1], a[2], a[3])) std::printf("%s\n", arg.c_str());
        return 0;
    }
    auto state = std::make_shared<JobState>();
    if (!LaunchTranscode(state, a[0], a[1], a[2], a[3])) return 1;
    // A page polls the status; poll as briskly as a busy page would.
    while (ActiveJobWorkers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Load(state->m_tsStatus) == 1 ? 0 : 1;
}
