/*
 * Keeps file identities in a list guarded by one mutex, with at most one record per path. Both
 * noting calls go through Note, which drops the path's old record before it adds a new one.
 * IsShareableFile compares the caller's stat result with the record and looks at no file itself.
 */
#include "common/shareable_files.h"

#include <sys/stat.h>

#include <list>
#include <mutex>

namespace velmora {

namespace {

struct Record {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified{};
};

// A session makes a handful of ringtones; the oldest records go first past
// this many.
constexpr size_t kMaxRecords = 256;

std::mutex g_lock;
std::list<Record> g_records;  // newest first

bool Same(const Record& r, const struct stat& st) {
    return S_ISREG(st.st_mode) && r.device == st.st_dev && r.inode == st.st_ino && r.size == st.st_size &&
           r.modified.tv_sec == st.st_mtim.tv_sec && r.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void Note(const std::string& path, bool onlyKnown) {
    struct stat st{};
    const bool regular = !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::lock_guard<std::mutex> hold(g_lock);
    bool known = false;
    for (auto i = g_records.begin(); i != g_records.end();) {
        if (i->path == path) {
            known = true;
            i = g_records.erase(i);
        } else {
            ++i;
        }
    }
    // The old record is already erased here, so a known path that is now missing, a link or a
    // folder ends up unrecorded.
    if (!regular || (onlyKnown && !known)) return;
    g_records.push_front(Record{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim});
    // Noting a path again moves it to the front, so a 257th path pushes out the one noted longest
    // ago.
    if (g_records.size() > kMaxRecords) g_records.pop_back();
}

}  // namespace

void NoteShareableFile(const std::string& path) { Note(path, false); }

void NoteShareableFileReplaced(const std::string& path) { Note(path, true); }

bool IsShareableFile(const std::string& path, const struct stat& opened) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Record& r : g_records)
        if (r.path == path) return Same(r, opened);
    return false;
}

void ForgetShareableFiles() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_records.clear();
}

}  // namespace velmora
