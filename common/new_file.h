#pragma once
// Files the program creates in folders that other people may write to (the
// song's folder, a folder a page names).  None of them follows a symbolic
// link, and none replaces a file that is not the program's own.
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

}  // namespace velmora
