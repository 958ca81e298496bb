// Prepares a song the way the start page does before the part screen: the
// transcode job, then the waveform job, each polled until its final status.
//   road_driver <program folder> <source> <wav>          the WAV alone
//   road_driver <program folder> <source> <wav> <mp3>    the working MP3 too
// Exits with 0 when both jobs succeeded.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/worker.h"
#include "jobs/jobs.h"

namespace {

// A page polls the status; poll as briskly as a busy page would.
int AwaitStatus(const std::atomic<int32_t>& status) {
    while (velmora::ActiveJobWorkers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return velmora::Load(status);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <program folder> <source> <wav> [<mp3>]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1], src = argv[2], wav = argv[3], mp3 = argc == 5 ? argv[4] : "";
    auto state = std::make_shared<JobState>();
    if (!LaunchTranscode(state, folder, src, mp3, wav) || AwaitStatus(state->m_tsStatus) != 1) return 1;
    if (!LaunchWaveforms(state, folder, wav) || AwaitStatus(state->m_wfStatus) != 1) return 1;
    std::printf("%d\n", Load(state->m_songLength));
    return 0;
}
