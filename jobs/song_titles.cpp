/*
 * Keeps the titles of recent songs in memory, each tied to its file's identity on disk, and
 * collects a report's text up to a limit. RememberSongTitle stores a title with the identity its
 * caller passes; RecallSongTitle takes a fresh one and answers only if the two match, so a changed
 * file no longer gets its old title. One mutex guards the shared list.
 */
#include "jobs/song_titles.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmora {

// An unknown identity equals nothing, itself included, so a file that cannot be examined never
// matches.
bool SongIdentity::operator==(const SongIdentity& o) const {
    return known && o.known && device == o.device && inode == o.inode && size == o.size &&
           modifiedNs == o.modifiedNs && changedNs == o.changedNs;
}

SongIdentity IdentifySong(const std::string& path) {
    SongIdentity id;
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.known = true;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = uint64_t(st.st_size);
    id.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

namespace {

struct KeptTitle {
    std::string path;
    SongIdentity identity;
    std::string title;
};

// A person works on a few songs in a session: the last few are enough.
constexpr size_t kKeptTitles = 16;

std::mutex g_titlesMutex;
std::vector<KeptTitle> g_titles;  // oldest first

}  // namespace

void RememberSongTitle(const std::string& path, const SongIdentity& identity, const std::string& title) {
    if (!identity.known) return;
    std::lock_guard<std::mutex> lock(g_titlesMutex);
    g_titles.erase(std::remove_if(g_titles.begin(), g_titles.end(),
                                  [&](const KeptTitle& k) { return k.path == path; }),
                   g_titles.end());
    // The path's own entry is already gone, so replacing a title in a full list pushes no other
    // song out.
    if (g_titles.size() >= kKeptTitles) g_titles.erase(g_titles.begin());
    g_titles.push_back({path, identity, title});
}

bool RecallSongTitle(const std::string& path, std::string* title) {
    // Taken before the lock, so a slow disk does not hold up other callers.
    const SongIdentity now = IdentifySong(path);
    std::lock_guard<std::mutex> lock(g_titlesMutex);
    for (const KeptTitle& k : g_titles) {
        if (k.path == path && k.identity == now) {
            *title = k.title;
            return true;
        }
    }
    return false;
}

void ForgetSongTitles() {
    std::lock_guard<std::mutex> lock(g_titlesMutex);
    g_titles.clear();
}

void SongReport::Feed(std::string_view chunk) {
    constexpr size_t kLongestReport = 64 * 1024;
    // With 65530 bytes held, a chunk of 10 adds its first 6; later chunks add nothing.
    if (m_text.size() < kLongestReport) m_text.append(chunk.substr(0, kLongestReport - m_text.size()));
}

}  // namespace velmora
