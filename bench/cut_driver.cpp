// Runs one ringtone job as a page starts it and waits for its final status.
//   cut_driver <program folder> <song> <ringtone> <start cs> <end cs> [read|even|even-file]
//     -> prints the seconds from the launch to the final status; exit 0 on status 1
// The song's title is first learnt as the transcode learns it on the road
// (the song's report, read once), unless "read" is given: then the job reads
// it itself, as for a song no run has read.  With "even" the ringtone's
// loudness is then evened out as the page asks for it, and the seconds are
// those of the cut and the evening together; "even-file" does the same
// with the ringtone rewritten between them (the same bytes), so that it is
// evened out as a file the program did not just cut.  The job works in
// "<program folder>/res/tmp/", the folder the script makes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "common/page_contract.h"
#include "common/program_paths.h"
#include "common/worker.h"
#include "jobs/jobs.h"
#include "jobs/song_titles.h"
#include "jobs/tool_commands.h"
#include "jobs/tool_runner.h"

int main(int argc, char** argv) {
    using namespace velmora;
    const std::string mode = argc == 7 ? argv[6] : "";
    if ((argc != 6 && argc != 7) || !(mode.empty() || mode == "read" || mode == "even" || mode == "even-file")) {
        std::fprintf(stderr, "usage: %s <program folder> <song> <ringtone> <start cs> <end cs> [read|even|even-file]\n",
                     argv[0]);
        return 2;
    }
    SetTempFolder(std::string(argv[1]) + "/res/tmp/");
    if (mode != "read") {
        SongReport report;
        std::atomic<bool> never{false};
        const SongIdentity song = IdentifySong(argv[2]);
        RunTool(SourceReportCommand(argv[1], argv[2]), nullptr, never, ToolOutput::Discard, nullptr,
                [&](std::string_view chunk) { report.Feed(chunk); });
        RememberSongTitle(argv[2], song, TitleFromReport(report.Text()));
    }
    auto state = std::make_shared<JobState>();
    const auto t0 = std::chrono::steady_clock::now();
    if (!LaunchRingtone(state, argv[1], argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]))) return 1;
    while (Load(state->m_rtStatus) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    while (ActiveJobWorkers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Load(state->m_rtStatus) != 1) return 1;
    if (mode == "even" || mode == "even-file") {
        if (mode == "even-file") {
            std::stringstream bytes;
            bytes << std::ifstream(argv[3], std::ios::binary).rdbuf();
            std::ofstream(argv[3], std::ios::binary | std::ios::trunc) << bytes.str();
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (!LaunchNormalize(state, argv[1], argv[3])) return 1;
        while (Load(state->m_norStatus) < kNormalizeDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        while (ActiveJobWorkers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Load(state->m_norStatus) != kNormalizeDone) return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
