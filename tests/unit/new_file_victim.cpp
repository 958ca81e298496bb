// A program that cuts a ringtone and is killed by the test while ffmpeg
// runs: the ringtone job as the program runs it, without a window.
//
//   new_file_victim <program folder> <working folder> <song> <ringtone>
//
// It says "launched" once the job runs, then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "common/program_paths.h"
#include "jobs/jobs.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    velmora::SetTempFolder(argv[2]);
    auto state = std::make_shared<velmora::JobState>();
    if (!velmora::LaunchRingtone(state, argv[1], argv[3], argv[4], 0, 500)) {
        std::printf("refused\n");
        return 1;
    }
    std::printf("launched\n");
    std::fflush(stdout);
    for (;;) pause();
}
