/*
 * Finds the running program's folder through /proc and holds the temp folder's path behind a
 * mutex, so it can be set and read from different threads.
 */
#include "common/program_paths.h"

#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace velmora {
namespace {

std::mutex g_tempMutex;
std::string g_tempFolder;

}  // namespace

std::string ProgramFolderFromExe() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return ".";
    // readlink writes no terminator, so its count sets the length.
    buf.resize(static_cast<size_t>(n));
    auto slash = buf.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return buf.substr(0, slash);
}

std::string TempFolder() {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    return g_tempFolder;
}

void SetTempFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    g_tempFolder = folder;
    // An empty path stays empty; a slash would turn it into the root.
    if (!g_tempFolder.empty() && g_tempFolder.back() != '/') g_tempFolder += '/';
}

}  // namespace velmora
