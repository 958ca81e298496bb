#pragma once
// Files the program creates in folders that other people may write to (the
// song's folder, a folder a page names).  None of them follows a symbolic
// link, and none replaces a file that is not the program's own.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace velmora {

// Creates `path` only if nothing (not even a dangling symbolic link) is
// there yet; -1 with errno (EEXIST when the name is taken) otherwise.
// `flags` is O_WRONLY or O_RDWR; the descriptor closes on exec.
int CreateNewFile(const std::string& path, int flags, mode_t mode = 0666);

// Creates `path` like CreateNewFile, or, when the name is taken by a regular
// file of this user with no other name (an earlier run's output), opens
// that file emptied.  A symbolic link, another user's file or a file with
// more than one name is refused (-1).
int CreateOrRewriteOwnFile(const std::string& path, int flags, mode_t mode = 0666);

// Like `mkdir -p`; the folders made get `mode`.  True when `path` is a
// folder at the end.
bool MakeFolders(const std::string& path, mode_t mode);

// A name taken for a file that is made elsewhere (in the program's private
// working folder) and put in its place once it is whole.  The name is held
// by an empty file created exclusively, without following links, in the
// folder opened once at the claim; every later step works in that same
// folder.  In the program's own private folder (`privateFolder`), where
// nobody else can write, an existing file of the name may be replaced and
// nothing is created until the file is put in place.
class NewFileClaim {
public:
    NewFileClaim() = default;
    ~NewFileClaim();
    NewFileClaim(const NewFileClaim&) = delete;
    NewFileClaim& operator=(const NewFileClaim&) = delete;

    // False with errno: EEXIST when the name is taken, another code when
    // the folder cannot be opened or takes no new file.
    bool Claim(const std::string& path, const std::string& privateFolder);
    bool Claimed() const { return m_dirFd >= 0; }
    const std::string& Path() const { return m_path; }
    std::string Folder() const;

    // Puts the whole file `made` (in the private folder) at the claimed
    // name, synced to the disk: moved there where both folders share a
    // file system (never replacing what someone else put at the name),
    // otherwise copied into the claimed file.  0, or the errno of the
    // failure (EEXIST: the name no longer holds the claim).  `made` is
    // gone or left for the caller to remove.
    int Place(const std::string& made);

    // Removes the claimed name while it still holds the empty file of the
    // claim; then lets the claim go.
    void Release();

private:
    bool StillOurs() const;
    std::string m_path;
    std::string m_name;
    int m_dirFd = -1;
    int m_fd = -1;
    struct stat m_claimed {};
    bool m_ownFolder = false;
};

// Replaces `path` (a regular file of this user, unchanged since `before`
// was taken of it) with the whole file `made` from the private folder,
// synced, without following links: moved over it where both share a file
// system, otherwise copied first into a new name beside it and then moved.
// The file keeps its permission bits.  0 or the errno of the failure
// (ESTALE: `path` has changed or is gone); `path` is then untouched.
int ReplaceOwnFile(const std::string& path, const struct stat& before, const std::string& made);

// True when `folder` (a path) is the folder `privateFolder`, compared as
// files, not as texts.
bool IsSameFolder(const std::string& folder, const std::string& privateFolder);

// The folder part of `path` ("/" for a file at the root, "." for a bare name).
std::string FolderOfPath(const std::string& path);

}  // namespace velmora
