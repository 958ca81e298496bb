/*
 * Keeps a short in-memory list, guarded by one mutex, tying a ringtone's path and file stamp to
 * its cut. Remembering stamps the file found on disk, so it must come after the ringtone is in
 * place; recalling compares that stamp with the caller's stat.
 */
#include "jobs/made_cuts.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

struct FileKey {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileKey& o) const {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
};

FileKey KeyOf(const struct stat& st) {
    // Whole nanoseconds, so 2 s and 5 ns give 2000000005 and two writes within one second can
    // still differ.
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Kept {
    std::string ringtone;
    FileKey key;
    MadeCut cut;
};

// The page evens out the ringtone it has just cut: the last few are enough.
constexpr size_t kKeptCuts = 8;

std::mutex g_mutex;
std::vector<Kept> g_cuts;  // oldest first

}  // namespace

void RememberMadeCut(const std::string& ringtone, const MadeCut& cut) {
    struct stat st;
    if (lstat(ringtone.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !cut.songIdentity.known) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cuts.erase(std::remove_if(g_cuts.begin(), g_cuts.end(), [&](const Kept& k) { return k.ringtone == ringtone; }),
                 g_cuts.end());
    // The name's old entry is already gone, so cutting a known ringtone again with eight kept
    // pushes out no other.
    if (g_cuts.size() >= kKeptCuts) g_cuts.erase(g_cuts.begin());
    g_cuts.push_back({ringtone, KeyOf(st), cut});
}

bool RecallMadeCut(const std::string& ringtone, const struct stat& now, MadeCut* cut) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto k = std::find_if(g_cuts.begin(), g_cuts.end(), [&](const Kept& k) {
            return k.ringtone == ringtone && k.key == KeyOf(now);
        });
        if (k == g_cuts.end()) return false;
        *cut = k->cut;
    }
    // Checked after the lock is released; `*cut` is already overwritten even when this answers
    // false.
    return IdentifySong(cut->song) == cut->songIdentity;
}

void ForgetMadeCuts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cuts.clear();
}

}  // namespace velmora
