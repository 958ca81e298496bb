#include "bridge/page_origin.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "common/percent_encoding.h"

namespace velmora {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only `s` is folded to lower case, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Empty when the path does not resolve, for instance because the file is missing; callers must
// check for that before they compare paths. realpath allocates the result with malloc, hence the
// free deleter.
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> r(realpath(path.c_str(), nullptr), &free);
    return r ? std::string(r.get()) : std::string();
}

// Owned by this user or by root, and writable by nobody else.
bool ClosedToOthers(const std::string& path) {
    struct stat st;
    // A path whose status cannot be read counts as open to others.
    if (stat(path.c_str(), &st) != 0) return false;
    const bool owner = st.st_uid == 0 || st.st_uid == geteuid();
    return owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string FileUriToPath(const std::string& uri) {
    if (!StartsWithNoCase(uri, "file://")) return {};
    std::string rest = uri.substr(7);
    // The query and fragment are cut off before decoding, so an escaped %3F or %23 stays part of
    // the file name.
    auto end = rest.find_first_of("?#");
    if (end != std::string::npos) rest.resize(end);
    // An authority other than empty or localhost names another machine.
    auto slash = rest.find('/');
    if (slash == std::string::npos) return {};
    std::string host = rest.substr(0, slash);
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return {};
    // The test above accepts any host that begins with localhost; the length of 9 rules out longer
    // ones such as localhost.example.
    if (!host.empty() && host.size() != 9) return {};
    std::string out;
    for (size_t i = slash; i < rest.size(); ++i) {
        char c = rest[i];
        // A percent sign without two hex digits after it is kept as a plain character. %20 gives 2
        // * 16 + 0 = 32, a space.
        if (c == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            // A zero byte would end the path early in the C calls that take it, so they would look
            // at another file than the full string names.
            if (c == '\0') return {};
            i += 2;
        }
        out.push_back(c);
    }
    return out;
}

std::string PathToFileUri(const std::string& path) { return "file://" + PercentEncode(path, PercentStyle::Path); }

std::string QueryValue(const std::string& value) { return PercentEncode(value, PercentStyle::QueryValue); }

bool IsPageInside(const std::string& uri, const std::string& folder) {
    std::string path = FileUriToPath(uri);
    if (path.empty() || folder.empty()) return false;
    std::string page = RealPath(path);
    std::string top = RealPath(folder);
    if (page.empty() || top.empty()) return false;
    // The slash after the prefix matters: with top /v/res, the page /v/res2/a.html has the same
    // first characters but a '2' where the slash must be. A page equal to top is refused too. The
    // root is exempt because it already ends in a slash.
    if (top != "/" && !(page.size() > top.size() && page.compare(0, top.size(), top) == 0 && page[top.size()] == '/'))
        return false;
    // The page and every folder from `folder` down to it must be closed to
    // other people's writes: a file someone else could have put or changed
    // there is not the program's own.
    for (std::string at = page; at.size() >= top.size(); at.resize(at.find_last_of('/'))) {
        // For /v/res/a/b.html and top /v/res this checks the page, then /v/res/a, then /v/res.
        // Since top is a prefix that ends at a slash, equal length means that top itself has been
        // reached.
        if (!ClosedToOthers(at)) return false;
        if (at.size() == top.size() || at.find_last_of('/') == 0) break;
    }
    return true;
}

namespace {

bool OwnerIsUs(uid_t uid) { return uid == 0 || uid == geteuid(); }

// What is wrong with a file of status `st` at `path`; Why::None when it is
// closed to others.
OpenEntry Judge(const struct stat& st, const std::string& path) {
    OpenEntry e;
    e.path = path;
    if (!OwnerIsUs(st.st_uid)) {
        e.why = OpenEntry::Why::Owner;
        e.owner = st.st_uid;
    } else if (st.st_mode & S_IWOTH) {
        e.why = OpenEntry::Why::OthersWritable;
    } else if (st.st_mode & S_IWGRP) {
        e.why = OpenEntry::Why::GroupWritable;
    } else {
        e.path.clear();
    }
    return e;
}

// A symbolic link in the tree at `path` (in folder `dir`): what it points to
// must be closed to others as well.  A link to nothing (a tool that is not
// installed) is fine only while nobody else could make what it names.
OpenEntry JudgeLinkTarget(const std::string& dir, const std::string& path) {
    struct stat st;
    // stat follows the link, so an existing target is judged by its own owner and mode, yet
    // reported under the path of the link.
    if (stat(path.c_str(), &st) == 0) return Judge(st, path);
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return {OpenEntry::Why::Unreadable, path, 0};
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the folder that holds the link, not from the working
    // directory.
    if (target[0] != '/') target = dir + "/" + target;
    // The nearest folder on the way to the missing target that exists.
    for (auto slash = target.find_last_of('/'); slash != std::string::npos; slash = target.find_last_of('/')) {
        // Cuts one name per round but keeps the slash of the root: /opt/x/tool becomes /opt/x,
        // then /opt, then /.
        target.resize(slash == 0 ? 1 : slash);
        if (stat(target.c_str(), &st) == 0) {
            OpenEntry e = Judge(st, path);
            // Whatever is wrong with that folder, the person is told about the link, since that is
            // the entry in the tree to mend.
            if (e) e.why = OpenEntry::Why::LinkOut;
            return e;
        }
        if (slash == 0) break;
    }
    return {OpenEntry::Why::LinkOut, path, 0};
}

// Depth-first over the open folder `fd` at `path`; never follows a link
// into a folder (loops, and folders outside the tree, stay out of the walk).
OpenEntry WalkTree(int fd, const std::string& path, int depth) {
    constexpr int kMaxDepth = 32;
    // The top folder has depth 0, so folders down to depth 32 are read; a deeper one makes the
    // whole tree fail instead of being skipped.
    if (depth > kMaxDepth) return {OpenEntry::Why::Unreadable, path, 0};
    // closedir closes the descriptor given to fdopendir, while `fd` is still needed for fstatat
    // and openat and is closed by the caller, so the listing gets a duplicate.
    int listFd = dup(fd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return {OpenEntry::Why::Unreadable, path, 0};
    }
    OpenEntry found;
    while (!found) {
        // readdir answers null both at the end and on an error; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        dirent* d = readdir(dir);
        if (!d) {
            if (errno != 0) found = {OpenEntry::Why::Unreadable, path, 0};
            break;
        }
        if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
        const std::string child = path + "/" + d->d_name;
        struct stat st;
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            found = {OpenEntry::Why::Unreadable, child, 0};
        } else if (S_ISLNK(st.st_mode)) {
            // Links are handled before Judge because Linux reports their mode as writable by
            // everyone, which would refuse every link.
            found = JudgeLinkTarget(path, child);
        } else if ((found = Judge(st, child))) {
        } else if (S_ISDIR(st.st_mode)) {
            // Opened relative to `fd` and without following links, so an entry swapped for a link
            // since fstatat makes the open fail.
            int sub = openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                found = {OpenEntry::Why::Unreadable, child, 0};
            } else {
                found = WalkTree(sub, child, depth + 1);
                close(sub);
            }
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

std::string OpenEntry::Describe() const {
    switch (why) {
    case Why::None: return {};
    case Why::Unreadable: return path + " cannot be read";
    case Why::Owner: return path + " belongs to another user (user id " + std::to_string(owner) + ")";
    case Why::GroupWritable: return path + " may be changed by the members of its group";
    case Why::OthersWritable: return path + " may be changed by every user";
    case Why::LinkOut: return path + " points to a file that other users may put there";
    }
    return {};
}

// The top folder is judged through the same descriptor that the walk then reads, so both see the
// same folder even if the path is renamed in between.
OpenEntry FindOpenEntry(const std::string& folder) {
    const std::string top = RealPath(folder);
    if (top.empty()) return {OpenEntry::Why::Unreadable, folder, 0};
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {OpenEntry::Why::Unreadable, top, 0};
    struct stat st;
    OpenEntry found = fstat(fd, &st) == 0 ? Judge(st, top) : OpenEntry{OpenEntry::Why::Unreadable, top, 0};
    if (!found) found = WalkTree(fd, top, 0);
    close(fd);
    return found;
}

namespace {

// `text` as one word for a POSIX shell.
std::string ShellWord(const std::string& text) {
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string UserName() {
    struct passwd* pw = getpwuid(geteuid());
    // chown takes a numeric id as well, so the number serves when the user has no passwd entry.
    return pw && pw->pw_name ? pw->pw_name : std::to_string(geteuid());
}

}  // namespace

std::string PagesRefusal(const std::string& programFolder) {
    const std::string res = programFolder + "/res";
    const OpenEntry open = FindOpenEntry(res);
    if (!open) return {};
    std::string mend;
    switch (open.why) {
    case OpenEntry::Why::GroupWritable:
    case OpenEntry::Why::OthersWritable:
        // One command serves both reasons, since go-w takes write access from the group and from
        // others.
        mend = "To mend it, let only the owner change the program's pages:\n\n    chmod -R go-w " + ShellWord(res);
        break;
    case OpenEntry::Why::Owner:
        mend = "To mend it, give the program's pages to you (or to root):\n\n    chown -R " + UserName() + " " +
               ShellWord(res);
        break;
    case OpenEntry::Why::LinkOut:
        mend = "To mend it, remove that link, or install the file it names.";
        break;
    case OpenEntry::Why::Unreadable:
    case OpenEntry::Why::None:
        mend = "To mend it, install Velmora again.";
        break;
    }
    return "Velmora cannot show its pages: " + open.Describe() +
           ".\n\nThe pages in " + res + " run with Velmora's own rights, so nobody but their owner may change them. " +
           mend;
}

bool IsOwnPage(const std::string& uri, const std::string& programFolder) {
    if (programFolder.empty()) return false;
    const std::string res = programFolder + "/res";
    // The cheaper check of the single page comes first; the walk over the whole tree runs only for
    // a page that passed it.
    return IsPageInside(uri, res) && !FindOpenEntry(res);
}

}  // namespace velmora
