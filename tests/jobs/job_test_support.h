#pragma once
// Helpers for the job tests: a private program folder per test (real tools
// linked in, or small fake tools written by the test), waiting for the
// workers, and a few looks at processes and files.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/program_paths.h"
#include "common/worker.h"
#include "jobs/jobs.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace velmora::testing {

namespace fs = std::filesystem;

// Until every job worker has ended, or `seconds` pass.
inline bool WaitForWorkers(double seconds = 60) {
    return WaitFor([] { return ActiveJobWorkers() == 0; },
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
}

// The job tests' names for the shared file helpers.
inline std::string ReadFile(const fs::path& p) { return ReadText(p); }
inline void WriteFile(const fs::path& p, const std::string& text) { WriteText(p, text); }

// Process state letter from /proc ('Z' for a zombie), or 0 once it is gone.
inline char ProcessState(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

inline bool ProcessRunning(pid_t pid) {
    char s = ProcessState(pid);
    return s != 0 && s != 'Z' && s != 'X';
}

// A program folder of its own for one test: res/, tools, and a working
// folder (tmp/) that stands in for the running copy's while the test runs.
class TestProgramFolder {
public:
    TestProgramFolder() {
        fs::create_directories(Res());
        fs::create_directories(Tmp());
        fs::create_directories(Work());
        velmora::SetTempFolder(Tmp().string());
    }
    ~TestProgramFolder() { velmora::SetTempFolder({}); }

    std::string Folder() const { return root_.path().string(); }
    fs::path Res() const { return root_ / "res"; }
    fs::path Tmp() const { return root_ / "tmp"; }
    // A place for songs and outputs outside the temp folder.
    fs::path Work() const { return root_ / "work"; }

    // res/<name> as a link to a real tool.
    void LinkTool(const char* name, const fs::path& target) const {
        fs::create_symlink(target, Res() / name);
    }
    // res/<name> as a shell script.
    void WriteTool(const char* name, const std::string& body) const {
        fs::path p = Res() / name;
        WriteFile(p, "#!/bin/sh\n" + body);
        chmod(p.c_str(), 0755);
    }

private:
    TempDir root_{"velmora-jobs"};
};

}  // namespace velmora::testing
