// Helper of bench/rip.sh.
//   rip_driver image <folder> <name> <tracks> <frames per track>
//     writes <folder>/<name>.bin and .cue: audio tracks of a smooth signal
//   rip_driver rip <image.cue> <out folder>
//     rips every audio track as the pages do (launch, then poll the status)
//     into <out folder>/trackNN.wav; exits 1 unless every rip ends with 100
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cd/cd_lists.h"
#include "cd/rip_job.h"

namespace {

int WriteImage(const std::string& folder, const std::string& name, int tracks, int frames) {
    std::ofstream bin(folder + "/" + name + ".bin", std::ios::binary);
    std::ofstream cue(folder + "/" + name + ".cue");
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    std::vector<int16_t> frame(1176);
    long sample = 0;
    for (int t = 0; t < tracks; ++t) {
        const long start = long(t) * frames;
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02ld:%02ld:%02ld\n", t + 1,
                      start / 4500, start / 75 % 60, start % 75);
        cue << line;
        const double step = 0.02 + 0.01 * t;
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < 588; ++i, ++sample) {
                frame[2 * i] = int16_t(9000 * std::sin(double(sample) * step));
                frame[2 * i + 1] = int16_t(7000 * std::sin(double(sample) * step * 1.5));
            }
            // CD audio is little-endian, as is every machine this runs on.
            bin.write(reinterpret_cast<const char*>(frame.data()), 2352);
        }
    }
    return bin && cue ? 0 : 1;
}

int RipAll(const std::string& cue, const std::string& outFolder) {
    auto library = velmora::MakeCdLibrary({cue});
    const std::string tracks = velmora::GetTracksInfoText(*library, 0);
    if (tracks.rfind("ERROR: ", 0) == 0) {
        std::fprintf(stderr, "rip_driver: %s\n", tracks.c_str());
        return 1;
    }
    auto state = std::make_shared<velmora::JobState>();
    int index = 0;
    std::stringstream items(tracks);
    for (std::string item; std::getline(items, item, ':'); ) {
        if (item.empty()) continue;
        if (item != "DATA") {
            char name[32];
            std::snprintf(name, sizeof name, "/track%02d.wav", index + 1);
            velmora::RipEnvironment env;
            env.library = library;
            if (!velmora::LaunchRip(state, "0", std::to_string(index), outFolder + name, env)) return 1;
            int status;
            while ((status = state->m_ripStatus.load(std::memory_order_acquire)) < 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (status != 100) {
                std::fprintf(stderr, "rip_driver: track %d ended with %d\n", index + 1, status);
                return 1;
            }
        }
        ++index;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "image" && argc == 6) return WriteImage(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "rip" && argc == 4) return RipAll(argv[2], argv[3]);
    std::fprintf(stderr, "usage: rip_driver image <folder> <name> <tracks> <frames>\n"
                         "       rip_driver rip <image.cue> <out folder>\n");
    return 2;
}
