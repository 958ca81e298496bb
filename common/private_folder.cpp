#include "common/private_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/new_file.h"

namespace velmora {
namespace {

constexpr const char* kLockName = "lock";
// A fresh name is tried again this many times when a clean-up of another
// copy removed the folder between its making and its locking.
constexpr int kCreateAttempts = 8;

std::string Errno(const std::string& what) { return what + ": " + strerror(errno); }

// A folder in which nobody else can remove or rename what we make: ours or
// root's, and closed to others' writes unless it has the sticky bit.  The
// owner of a sticky folder may still rename anything in it, so a shared
// folder is safe only when that owner is root (as for /tmp): a sticky folder
// of another user, named through TMPDIR or XDG_CACHE_HOME, is not.
bool SafeFolder(const struct stat& st) {
    const bool ours = st.st_uid == geteuid();
    const bool closed = (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    return (ours || st.st_uid == 0) && (closed || sticky);
}

// `base` and every folder above it are safe folders (SafeFolder): nobody
// else can swap the base, or a folder on the way to it, for one of theirs.
// Answers the base's real path (empty, with `why`, when it is not safe).
std::string SafeBase(const std::string& base, std::string* why) {
    char* real = realpath(base.c_str(), nullptr);
    const std::string top = real ? real : "";
    free(real);
    struct stat st;
    if (top.empty() || stat(top.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = base + " is not a folder";
        return {};
    }
    for (std::string at = top;;) {
        if (stat(at.c_str(), &st) != 0 || !SafeFolder(st)) {
            *why = at + " may be changed by other users";
            return {};
        }
        if (at == "/") break;
        const auto slash = at.find_last_of('/');
        at.resize(slash == 0 ? 1 : slash);
    }
    return top;
}

// Removes every entry of the open folder `dirFd`, except `keep` (when not
// null), without following symbolic links.
bool RemoveEntries(int dirFd, const char* keep) {
    int listFd = dup(dirFd);
    if (listFd < 0) return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (keep && !strcmp(e->d_name, keep)) continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    bool all = true;
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                RemoveEntries(sub, nullptr);
                close(sub);
            }
            if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) all = false;
        } else if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            all = false;
        }
    }
    return all;
}

// Removes the folder `name` of the open folder `baseFd`: its entries, then
// its lock file, then itself.
bool RemoveLockedFolder(int baseFd, const char* name, int folderFd) {
    bool ok = RemoveEntries(folderFd, kLockName);
    unlinkat(folderFd, kLockName, 0);
    return unlinkat(baseFd, name, AT_REMOVEDIR) == 0 && ok;
}

bool SameFile(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::Create(const std::string& base, const std::string& prefix,
                                                     std::string* error) {
    std::string why;
    // Nothing is made under a folder that is not safe.
    std::string existing = base;
    struct stat st;
    while (stat(existing.c_str(), &st) != 0 && existing.find_last_of('/') != std::string::npos) {
        const auto slash = existing.find_last_of('/');
        existing.resize(slash == 0 ? 1 : slash);
    }
    if (SafeBase(existing, &why).empty()) {
        if (error) *error = why;
        return nullptr;
    }
    if (!MakeFolders(base, 0700)) {
        if (error) *error = Errno("cannot make " + base);
        return nullptr;
    }
    // From here on the base is named by its real path, which has no link
    // that someone could later point elsewhere.
    const std::string safeBase = SafeBase(base, &why);
    if (safeBase.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = (safeBase == "/" ? "" : safeBase) + "/" + prefix + "XXXXXX";
        if (!mkdtemp(path.data())) {  // mode 0700
            if (error) *error = Errno("cannot make a folder in " + safeBase);
            return nullptr;
        }
        const std::string lock = path + "/" + kLockName;
        int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // a start-up clean-up took the empty folder
            if (error) *error = Errno("cannot make " + lock);
            rmdir(path.c_str());
            return nullptr;
        }
        // The lock is ours only if nobody cleaning up took it first and the
        // file is still the one in the folder.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(fd, lock)) {
            close(fd);
            continue;
        }
        return std::unique_ptr<PrivateFolder>(new PrivateFolder(std::move(path), fd));
    }
    if (error) *error = "cannot make a lasting folder in " + base;
    return nullptr;
}

PrivateFolder::~PrivateFolder() {
    // The lock is held until the folder is gone, so no clean-up of another
    // copy works on it at the same time.
    RemoveTree(m_path);
    close(m_lockFd);
}

int RemoveAbandonedFolders(const std::string& base, const std::string& prefix) {
    int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    int listFd = dup(baseFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        close(baseFd);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(e->d_name);
    }
    closedir(dir);

    int removed = 0;
    for (const std::string& name : names) {
        int folderFd = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0) continue;  // not a folder, or another user's
        struct stat st;
        if (fstat(folderFd, &st) != 0 || st.st_uid != geteuid()) {
            close(folderFd);
            continue;
        }
        int lockFd = openat(folderFd, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (lockFd < 0) {
            // No lock yet: a copy is making it this very moment, or died in
            // between.  Only an empty folder goes; its maker then tries anew.
            if (errno == ENOENT && unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
            close(folderFd);
            continue;
        }
        if (flock(lockFd, LOCK_EX | LOCK_NB) == 0 && RemoveLockedFolder(baseFd, name.c_str(), folderFd)) ++removed;
        close(lockFd);
        close(folderFd);
    }
    close(baseFd);
    return removed;
}

bool RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        RemoveEntries(fd, nullptr);
        close(fd);
    }
    return rmdir(path.c_str()) == 0;
}

}  // namespace velmora
