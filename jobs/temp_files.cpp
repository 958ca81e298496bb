/*
 * Keeps a process-wide set, guarded by a mutex, of the paths running jobs hold, and deletes temp
 * files with regard to it. HeldFile objects add and remove their path, and DeleteMatching skips
 * whatever is in the set. MarkFile, called before a tool run, gives DeleteIfWritten the state to
 * compare with afterwards; these two and RemoveIfEmptyFile do not consult the set.
 */
#include "jobs/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace velmora {

namespace {

// The files running jobs hold, by path; a path may be held more than once.
std::mutex g_heldMutex;
std::multiset<std::string>& Held() {
    static std::multiset<std::string> held;
    return held;
}

// Held paths are compared as text, so this must spell a path as its holder did: "/t" and "/t/"
// both give "/t/a.wav" for "a.wav".
std::string InFolder(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

HeldFile::HeldFile(std::string path) { Hold(std::move(path)); }

HeldFile::~HeldFile() { Hold({}); }

void HeldFile::Hold(std::string path) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (!m_path.empty()) {
        // Erases one entry by iterator; erasing by value would also drop other objects' holds on
        // the same path.
        auto it = Held().find(m_path);
        if (it != Held().end()) Held().erase(it);
    }
    m_path = std::move(path);
    if (!m_path.empty()) Held().insert(m_path);
}

void DeleteMatching(const std::string& folder, const char* pattern) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (fnmatch(pattern, entry->d_name, FNM_CASEFOLD) == 0) names.emplace_back(entry->d_name);
    }
    int fd = dirfd(dir);
    {
        // Held while the names are deleted, so that a job cannot start to
        // hold one between the look and the deletion.
        std::lock_guard<std::mutex> lock(g_heldMutex);
        for (const std::string& name : names) {
            // The name is resolved against the open directory, so closedir has to come later; with
            // flags 0 a folder is refused and stays.
            if (Held().count(InFolder(folder, name.c_str())) == 0) unlinkat(fd, name.c_str(), 0);
        }
    }
    closedir(dir);
}

}  // namespace velmora

namespace velmora {

FileMark MarkFile(const std::string& path) {
    FileMark mark;
    mark.existed = !path.empty() && lstat(path.c_str(), &mark.st) == 0;
    return mark;
}

void DeleteIfWritten(const std::string& path, const FileMark& before) {
    FileMark now = MarkFile(path);
    if (!now.existed || !S_ISREG(now.st.st_mode)) return;
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    // The change time also catches a rewrite that kept the size and had its modification time set
    // back.
    if (before.existed && now.st.st_dev == before.st.st_dev && now.st.st_ino == before.st.st_ino &&
        now.st.st_size == before.st.st_size && same(now.st.st_mtim, before.st.st_mtim) &&
        same(now.st.st_ctim, before.st.st_ctim))
        return;
    unlink(path.c_str());
}

void RemoveIfEmptyFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(path.c_str());
}

std::string MakePrivateFile(const std::string& temp, const char* stem, const char* ext, HeldFile* held) {
    if (temp.empty()) return {};
    // Released before the lock below is taken, since Hold locks the same non-recursive mutex.
    if (held) held->Hold({});
    std::string path = temp + stem + "-XXXXXX" + ext;
    // Made and held at once: a clean-up never finds it unheld.
    std::lock_guard<std::mutex> lock(g_heldMutex);
    // The suffix length tells mkostemps where the six X's end: 4 for ".wav".
    const int fd = mkostemps(path.data(), int(strlen(ext)), O_CLOEXEC);
    if (fd < 0) return {};
    close(fd);
    if (held) {
        held->m_path = path;
        Held().insert(path);
    }
    return path;
}

}  // namespace velmora
