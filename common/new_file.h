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

// The name for a file that is made elsewhere (in the program's private
// working folder) and put in place once it is whole.  Nothing is written at
// the name before the whole file is there: a program killed meanwhile
// leaves nothing behind, and the name is free again.  The claim opens the
// folder once and tells at once whether the name is free and the folder
// takes new files; every later step works in that same folder.  In the
// program's own private folder (`privateFolder`), where nobody else can
// write, an existing file of the name may be replaced.
class NewFileClaim {
public:
    NewFileClaim() = default;
    ~NewFileClaim();
    NewFileClaim(const NewFileClaim&) = delete;
    NewFileClaim& operator=(const NewFileClaim&) = delete;

    // False with errno: EEXIST when something (a file, a link, a dangling
    // link) has the name, another code when the folder cannot be opened or
    // takes no new file.
    bool Claim(const std::string& path, const std::string& privateFolder);
    bool Claimed() const { return m_dirFd >= 0; }
    const std::string& Path() const { return m_path; }
    std::string Folder() const;

    // Puts the whole file `made` (in the private folder) at the claimed
    // name, synced to the disk, with the mode a new file of the person
    // gets (0666 less the umask): moved there where both folders share a
    // file system, otherwise copied into an unnamed file of the folder that
    // gets the name once it holds every byte.  Neither ever replaces what
    // is at the name meanwhile, nor follows a link there.  0, or the errno
    // of the failure (EEXIST: the name was taken since the claim).  `made`
    // is gone or left for the caller to remove.
    int Place(const std::string& made);

    // Lets the claim go; nothing of it stays on the disk.
    void Release();

private:
    std::string m_path;
    std::string m_name;
    int m_dirFd = -1;
    bool m_ownFolder = false;
};

// The mode of a new file of this process: 0666 less the umask.
mode_t UsualFileMode();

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
