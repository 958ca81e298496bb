// Runs one ringtone job as a page starts it and waits for its final status.
//   cut_driver <program folder> <song> <ringtone> <start cs> <end cs>  -> exit 0 on status 1
// The job works in "<program folder>/res/tmp/", the folder the script makes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "common/program_paths.h"
#include "common/worker.h"
#include "jobs/jobs.h"

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <program folder> <song> <ringtone> <start cs> <end cs>\n", argv[0]);
        return 2;
    }
    SetTempFolder(std::string(argv[1]) + "/res/tmp/");
    auto state = std::make_shared<JobState>();
    if (!LaunchRingtone(state, argv[1], argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]))) return 1;
    while (ActiveJobWorkers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Load(state->m_rtStatus) == 1 ? 0 : 1;
}
