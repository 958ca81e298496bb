// Helper of bench/rip.sh.
//   rip_driver image <folder> <name> <tracks> <frames per track>
//     writes <folder>/<name>.bin and .cue: audio tracks of a smooth signal,
//     as the CD tests write their discs
//   rip_driver rip <image.cue> <out folder>
//     rips every audio track as the pages do (launch, then poll the status)
//     into <out folder>/trackNN.wav; exits 1 unless every rip ends with 100
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cd/cd_lists.h"
#include "cd/rip_job.h"
#include "tests/support/disc_image.h"

namespace {

// The disc image the tests write for themselves, with `tracks` audio
// tracks of `frames` frames each.
int WriteImage(const std::string& folder, const std::string& name, int tracks, int frames) {
    if (tracks < 1 || frames < 1) return 1;
    const std::vector<velmora::testing::ImageTrack> imageTracks(size_t(tracks), {uint32_t(frames)});
    const velmora::testing::DiscImage image = velmora::testing::WriteDiscImage(folder, name, imageTracks);
    std::error_code ec;
    const auto size = std::filesystem::file_size(image.bin, ec);
    return !ec && size == uintmax_t(tracks) * uintmax_t(frames) * velmora::testing::kFrame ? 0 : 1;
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
