#include "common/new_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <random>

namespace velmora {

int CreateNewFile(const std::string& path, int flags, mode_t mode) {
    return open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int CreateOrRewriteOwnFile(const std::string& path, int flags, mode_t mode) {
    int fd = CreateNewFile(path, flags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    // O_TRUNC is left out because the file may turn out not to be ours; it is emptied only after
    // the checks below. O_NONBLOCK keeps the open from hanging when the name belongs to a FIFO.
    fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errno = EEXIST;  // a link, or a file we may not write
        return -1;
    }
    struct stat st;
    // The checks look at the open descriptor, so they concern the very file that gets emptied.
    // ftruncate must stay last in the chain: it runs only when every check before it has passed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EEXIST;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Works from the deepest folder up to the first existing one, then creates on the way back: for
// "a/b/c" with only "a" present it makes "a/b", then "a/b/c".
bool MakeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), mode)) return false;
    // EEXIST is no failure if a folder is there now: another process may have made it meanwhile,
    // or a trailing slash ("a/b/") let the recursion make it already.
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

}  // namespace velmora

namespace velmora {
namespace {

std::string BaseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenFolder(const std::string& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Writes all of `from` (from its start) into `to`, then syncs `to`.
int CopyInto(int from, int to) {
    char buf[65536];
    off_t at = 0;
    for (;;) {
        // Reading at an explicit offset leaves the position of `from` out of play, so the copy
        // starts at byte 0 wherever the descriptor stands.
        ssize_t n = pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        at += n;
        // A write may take fewer bytes than asked: if 4096 of 65536 go out, the next turn writes
        // the other 61440 from buf + 4096.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            done += w;
        }
    }
    if (fsync(to) != 0) return errno;
    return 0;
}

int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace move; other
    // codes, such as EEXIST, are real answers and end here.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace move: a second name, which is
    // never made over an existing one, then the first name goes.
    if (linkat(fromDir, from, toDir, to, 0) != 0) return errno;
    unlinkat(fromDir, from, 0);
    return 0;
}

// A name beside `name` in `dirFd` taken for a file of our own.
int CreateBeside(int dirFd, const std::string& name, std::string* taken, mode_t mode = 0600) {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, ".%08x", unsigned(rd()));
        std::string candidate = "." + name + suffix;
        if (candidate.size() > 255) candidate = candidate.substr(candidate.size() - 255);
        int fd = openat(dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *taken = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file `fd` (made with O_TMPFILE) the name `name` in
// `dirFd`; a name that is there already stays (EEXIST).
int NameUnnamedFile(int fd, int dirFd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int e = errno;
    if (e == EEXIST) return e;
    // Without /proc: by the descriptor itself, which needs a privilege on
    // older kernels.
    if (linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == EEXIST ? EEXIST : e;
}

// Copies all of `src` into a new file `name` of `dirFd` that appears under
// that name only once it is whole and synced: an unnamed file of the
// folder, given its name at the end.  Where the file system has no unnamed
// files, a hidden name beside `name` holds the copy until it is moved to
// `name`.  The file gets the mode of a new file.  Nothing at `name` is
// ever replaced (EEXIST).
int CopyInAsNewFile(int src, int dirFd, const std::string& name) {
    const int fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        int err = CopyInto(src, fd);
        if (!err) err = NameUnnamedFile(fd, dirFd, name);
        close(fd);
        return err;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    std::string beside;
    const int out = CreateBeside(dirFd, name, &beside, 0666);
    if (out < 0) return errno;
    struct stat outSt;
    int err = fstat(out, &outSt) != 0 ? errno : 0;
    if (!err) err = CopyInto(src, out);
    if (!err) err = RenameNoReplace(dirFd, beside.c_str(), dirFd, name.c_str());
    if (err) {
        struct stat st;
        if (fstatat(dirFd, beside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(st, outSt)) {
            unlinkat(dirFd, beside.c_str(), 0);
        }
    }
    close(out);
    return err;
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// stat follows links, so a link that leads to the private folder counts as that folder. An empty
// privateFolder matches nothing.
bool IsSameFolder(const std::string& folder, const std::string& privateFolder) {
    struct stat a, b;
    return !privateFolder.empty() && stat(folder.c_str(), &a) == 0 && stat(privateFolder.c_str(), &b) == 0 &&
           S_ISDIR(a.st_mode) && SameInode(a, b);
}

mode_t UsualFileMode() {
    // The umask as the kernel tells it: reading it with umask() would set
    // it for a moment under the other threads' feet.
    mode_t mask = 022;
    if (FILE* f = fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (fgets(line, sizeof line, f)) {
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value) & 0777;
                break;
            }
        }
        fclose(f);
    }
    return 0666 & ~mask;
}

NewFileClaim::~NewFileClaim() { Release(); }

std::string NewFileClaim::Folder() const { return FolderOfPath(m_path); }

bool NewFileClaim::Claim(const std::string& path, const std::string& privateFolder) {
    Release();
    m_path = path;
    m_name = BaseName(path);
    if (m_name.empty() || m_name == "." || m_name == "..") {
        errno = EINVAL;
        return false;
    }
    const int dirFd = OpenFolder(Folder());
    if (dirFd < 0) return false;
    m_ownFolder = IsSameFolder(Folder(), privateFolder);
    if (!m_ownFolder) {
        // Nothing may have the name, not even a dangling link; and the
        // folder must take a new file from us.
        struct stat st;
        int err = 0;
        if (fstatat(dirFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) err = EEXIST;
        else if (errno != ENOENT) err = errno;
        else if (faccessat(dirFd, ".", W_OK | X_OK, 0) != 0) err = errno;
        if (err) {
            close(dirFd);
            errno = err;
            return false;
        }
    }
    m_dirFd = dirFd;
    return true;
}

int NewFileClaim::Place(const std::string& made) {
    if (m_dirFd < 0) return EBADF;
    const int src = open(made.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0) return errno;
    struct stat srcSt, dirSt;
    int err = 0;
    if (fstat(src, &srcSt) != 0 || fstat(m_dirFd, &dirSt) != 0) err = errno;
    if (!err && fsync(src) != 0) err = errno;
    if (!err && m_ownFolder) {
        if (renameat(AT_FDCWD, made.c_str(), m_dirFd, m_name.c_str()) != 0) err = errno;
    } else if (!err) {
        // The working folder's file is private (0600); as a ringtone it
        // gets the mode any new file of the person gets.
        err = srcSt.st_dev == dirSt.st_dev ? 0 : EXDEV;
        if (!err && fchmod(src, UsualFileMode()) != 0) err = errno;
        if (!err) err = RenameNoReplace(AT_FDCWD, made.c_str(), m_dirFd, m_name.c_str());
        // Another file system (or another mount of the same): copied.
        if (err == EXDEV) err = CopyInAsNewFile(src, m_dirFd, m_name);
    }
    close(src);
    if (!err && fsync(m_dirFd) != 0) err = errno;
    return err;
}

void NewFileClaim::Release() {
    if (m_dirFd >= 0) close(m_dirFd);
    m_dirFd = -1;
}

int ReplaceOwnFile(const std::string& path, const struct stat& before, const std::string& made) {
    const std::string name = BaseName(path);
    const int dirFd = OpenFolder(FolderOfPath(path));
    if (dirFd < 0) return errno;
    // Compares identity, size and modification time, not the mode: a chmod made since `before`
    // goes unnoticed and is undone by the fchmod below.
    auto unchanged = [&] {
        struct stat st;
        return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               SameInode(st, before) && st.st_size == before.st_size && SameTime(st.st_mtim, before.st_mtim);
    };
    int err = 0;
    const int src = open(made.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat srcSt, dirSt;
    if (src < 0 || fstat(src, &srcSt) != 0 || fstat(dirFd, &dirSt) != 0) err = errno;
    if (!err && !unchanged()) err = ESTALE;
    if (!err && srcSt.st_dev == dirSt.st_dev) {
        if (fchmod(src, before.st_mode & 07777) != 0 || fsync(src) != 0) err = errno;
        // Checked again because the sync can take long; this narrows the time in which a change to
        // `path` could be lost under the rename.
        if (!err && !unchanged()) err = ESTALE;
        if (!err && renameat(AT_FDCWD, made.c_str(), dirFd, name.c_str()) != 0) err = errno;
    } else if (!err) {
        std::string beside;
        const int out = CreateBeside(dirFd, name, &beside);
        if (out < 0) {
            err = errno;
        } else {
            struct stat outSt;
            fstat(out, &outSt);
            err = CopyInto(src, out);
            if (!err && fchmod(out, before.st_mode & 07777) != 0) err = errno;
            if (!err && !unchanged()) err = ESTALE;
            if (!err && renameat(dirFd, beside.c_str(), dirFd, name.c_str()) != 0) err = errno;
            if (err) {
                struct stat st;
                // Removes the copy only while the name still leads to the file created here, known
                // by the inode in outSt.
                if (fstatat(dirFd, beside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(st, outSt)) {
                    unlinkat(dirFd, beside.c_str(), 0);
                }
            }
            close(out);
        }
    }
    if (src >= 0) close(src);
    if (!err && fsync(dirFd) != 0) err = errno;
    close(dirFd);
    return err;
}

}  // namespace velmora
