#pragma once
// The files this copy of the program may hand to a phone: the ringtones it
// cut (as they were when it put them in place, or when evening out the
// loudness replaced them) and the songs the person chose in its own song
// chooser.  Each is kept with its device, inode, size and modification
// time, so a file changed or put at the name since is no longer one of them.
// Safe to use from any thread.
#include <sys/stat.h>

#include <string>

namespace velmora {

// Records the regular file at `path` (not through a link) as it is now.
void NoteShareableFile(const std::string& path);

// After the program replaced a file it recorded: records what is at `path`
// now.  A name that was never recorded stays unrecorded.
void NoteShareableFileReplaced(const std::string& path);

// True when `path` was recorded and `opened` (the status of the file opened
// at that name) is the very file recorded, unchanged since.
bool IsShareableFile(const std::string& path, const struct stat& opened);

// Forgets every file recorded.
void ForgetShareableFiles();

}  // namespace velmora
