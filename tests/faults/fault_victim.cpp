// The program without its window, for the fault tests: the main window's
// state object with its settings store, running a job while it keeps
// writing a setting, or running on a settings store that cannot be written.
// The tests kill it at a moment of their choosing, or let it end, and then
// look at what it left behind.
//
//   fault_victim transcode <program folder> <song> <mp3> <wav> <phone>
//   fault_victim rip <program folder> <disc .cue> <earlier wav> <wav> <phone>
//   fault_victim settings <program folder> full|readonly
//
// It reports on standard output, one line each: "ffmpeg <pid>" once the tool
// runs, "writing" once the job runs and the setting has been written at least
// once, "ended <status>" if the job ends before it is killed.  A transcode
// victim asked to terminate (SIGTERM) says "exiting" and ends the way the
// program does, by leaving main: whatever runs at the program's exit runs.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>

#include "app/velmora_dlg.h"
#include "cd/rip_job.h"
#include "tests/support/library_spy.h"
#include "tests/support/fake_host.h"
#include "tests/support/wait.h"

namespace velmora {
namespace {

// The two values the job's companion loop alternates between: long enough
// that a write takes a while, short enough to be read back (1024 bytes).
const std::string kNetworkA(600, 'a');
const std::string kNetworkB(900, 'b');

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// What a user had set before the job started.
void WriteSettingsBeforeTheJob(CVelmoraDlg& dlg, const std::string& phone) {
    dlg.InitSettingsAtStartup();
    dlg.SetTEPhone(phone);
    dlg.SetTETips("no");
    dlg.SetTENVCheck("1");
}

// Keeps rewriting TENetwork while the job runs; answers the job's final
// status (`finalStatus` answers -1 while there is none) if it ends first.
int WriteWhileTheJobRuns(CVelmoraDlg& dlg, const std::function<int()>& finalStatus,
                         const std::function<void()>& onEachPass = {}) {
    for (bool first = true, a = true;; first = false, a = !a) {
        dlg.SetTENetwork(a ? kNetworkA : kNetworkB);
        if (first) Say("writing");
        if (onEachPass) onEachPass();
        if (const int s = finalStatus(); s >= 0) return s;
    }
}

volatile sig_atomic_t g_endRequested = 0;

int Transcode(char** argv) {
    signal(SIGTERM, [](int) { g_endRequested = 1; });
    testing::FakeHost host;
    CVelmoraDlg dlg(argv[2]);
    dlg.SetHost(&host);
    WriteSettingsBeforeTheJob(dlg, argv[6]);
    if (!dlg.TranscodeMedia(argv[3], argv[4], argv[5])) return 2;
    bool told = false;
    const JobState& jobs = *dlg.m_jobs;
    auto final = [&] {
        const int32_t s = jobs.m_tsStatus.load(std::memory_order_acquire);
        return s != 0 ? s : -1;
    };
    const int s = WriteWhileTheJobRuns(dlg, final, [&] {
        if (const uint32_t pid = Load(dlg.m_jobs->m_transcodePid); pid && !told) {
            Say("ffmpeg " + std::to_string(pid));
            told = true;
        }
        if (g_endRequested) {
            Say("exiting");
            std::exit(0);
        }
    });
    Say("ended " + std::to_string(s));
    return 3;
}

// The final status of the rip; the test ends this program if it never comes.
int WaitForRip(const JobState& jobs) {
    int32_t s = 0;
    testing::WaitFor([&] { return (s = jobs.m_ripStatus.load(std::memory_order_acquire)) >= 100; },
                     std::chrono::hours(1));
    return s;
}

int Rip(char** argv) {
    testing::FakeHost host;
    CVelmoraDlg dlg(argv[2]);
    dlg.SetHost(&host);
    WriteSettingsBeforeTheJob(dlg, argv[6]);
    // First a whole copy of the first track, then a copy of the second from
    // a drive that takes its time over every read.
    RipEnvironment env;
    env.library = MakeCdLibrary({argv[3]});
    if (!LaunchRip(dlg.m_jobs, "0", "0", argv[4], env) || WaitForRip(*dlg.m_jobs) != 100) return 2;
    auto slow = std::make_shared<testing::LibrarySpy>(env.library);
    slow->beforeRead = [](const TRACKBUF&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return true;
    };
    env.library = slow;
    if (!LaunchRip(dlg.m_jobs, "0", "1", argv[5], env)) return 2;
    const JobState& jobs = *dlg.m_jobs;
    const int s = WriteWhileTheJobRuns(dlg, [&] {
        const int32_t r = jobs.m_ripStatus.load(std::memory_order_acquire);
        return r >= 100 ? r : -1;
    });
    Say("ended " + std::to_string(s));
    return 3;
}

// Start-up, then the page sets the phone and reads every setting.  The
// store is full (no file may grow) or read-only (for root, whom folder
// modes do not stop, the run continues as the unprivileged user).
int Settings(char** argv) {
    const std::string how = argv[3];
    if (how == "full") {
        signal(SIGXFSZ, SIG_IGN);  // a write then fails with EFBIG, as on a full disk
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_FSIZE, &none) != 0) return 4;
    } else if (how == "readonly") {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return 4;
    } else {
        return 2;
    }
    testing::FakeHost host;
    CVelmoraDlg dlg(argv[2]);
    dlg.SetHost(&host);
    dlg.InitSettingsAtStartup();
    dlg.SetTEPhone("Siemens C25");
    Say("page sees TEPhone=" + dlg.GetTEPhone() + " TENetwork=" + dlg.GetTENetwork() +
        " TEAid=" + dlg.GetTEAid() + " TENVCheck=" + dlg.GetTENVCheck() + " TETips=" + dlg.GetTETips());
    return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "transcode" && argc == 7) return velmora::Transcode(argv);
    if (mode == "rip" && argc == 7) return velmora::Rip(argv);
    if (mode == "settings" && argc == 4) return velmora::Settings(argv);
    std::fprintf(stderr, "usage: fault_victim transcode|rip|settings ...\n");
    return 2;
}
