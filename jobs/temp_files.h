#pragma once
// Clean-up of the temp folder and of the files a stopped tool was writing.
#include <sys/stat.h>

#include <string>

namespace velmora {

// Deletes every entry of `folder` whose name matches the shell pattern
// (e.g. "*.wav") without regard to case.  A missing folder, an entry that
// cannot be deleted (a folder, say) and a file a running job holds (below)
// are passed over in silence.
void DeleteMatching(const std::string& folder, const char* pattern);

// A file of a running job in the temp folder: while it is held, no other
// job's clean-up deletes it, whatever pattern its name matches.  The job
// itself removes it when it is done with it.
class HeldFile {
public:
    HeldFile() = default;
    explicit HeldFile(std::string path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // Holds `path` instead of what was held before (nothing for an empty path).
    void Hold(std::string path);

private:
    friend std::string MakePrivateFile(const std::string&, const char*, const char*, HeldFile*);
    std::string m_path;
};

// What a file was before a tool run: whether it existed and, if so, which
// file it was and when it last changed.
struct FileMark {
    bool existed = false;
    struct stat st {};
};
FileMark MarkFile(const std::string& path);

// Deletes `path` if the run has written it: it is there now and was not
// before, or it is another file or has changed since `before`.  A file the
// run never touched stays.
void DeleteIfWritten(const std::string& path, const FileMark& before);

// Deletes `path` when it is a regular file holding nothing.
void RemoveIfEmptyFile(const std::string& path);

// A file name of our own in the private working folder `temp` (which ends
// in "/"): "<stem>-XXXXXX<ext>", made empty (0600) so that no other job of
// this copy takes it, and held by `held` from the moment it exists, when
// given.  Empty when it cannot be made (errno tells why).
std::string MakePrivateFile(const std::string& temp, const char* stem, const char* ext, HeldFile* held = nullptr);

}  // namespace velmora
