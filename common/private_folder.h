#pragma once
// Folders that belong to one running copy of the program: its working folder
// under the cache folder and its socket folder under the runtime folder.
//
// Each is made fresh (mode 0700) with a "lock" file inside that the copy holds
// locked (flock) for its whole life.  A copy that died leaves its folder with
// nobody holding the lock; the next start takes the lock and removes the
// folder.  A lock says more than a process id: ids are reused, locks end with
// the process however it ends.
#include <memory>
#include <string>

namespace velmora {

class PrivateFolder {
public:
    // Makes "<base>/<prefix>XXXXXX" and locks it; `base` is made (0700) when
    // missing.  Null with `error` on failure.
    static std::unique_ptr<PrivateFolder> Create(const std::string& base, const std::string& prefix,
                                                 std::string* error);
    // Removes the folder with everything in it.
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // The folder's path, without trailing '/'.
    const std::string& Path() const { return m_path; }

private:
    PrivateFolder(std::string path, int lockFd) : m_path(std::move(path)), m_lockFd(lockFd) {}
    std::string m_path;
    int m_lockFd;
};

// Removes every "<base>/<prefix>*" folder of this user whose lock nobody
// holds: the folders of copies that died.  Answers how many it removed.
int RemoveAbandonedFolders(const std::string& base, const std::string& prefix);

// Removes `path` and, if it is a real folder, everything in it, never
// following a symbolic link.  False when something is left.
bool RemoveTree(const std::string& path);

}  // namespace velmora
