#pragma once
// The title tags of the songs ffmpeg has read, kept so that a ringtone cut
// names its ringtone without running ffmpeg once more only to read the tag.
//
// The transcode reads the song whole and prints its report of it, tags
// included, on the way; the title from that report is kept for the file as
// it was when the run began (device, inode, size, change times).  A file
// that was changed or replaced since is not known any more.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// A regular file as it is now; `known` is false for anything else (a pipe,
// a device, a missing file), whose title is never kept.
struct SongIdentity {
    bool known = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const SongIdentity& o) const;
};
SongIdentity IdentifySong(const std::string& path);

// Keeps `title` (the song's own tag, possibly empty: the song has none) as
// the title of `path` while the file stays `identity`.
void RememberSongTitle(const std::string& path, const SongIdentity& identity, const std::string& title);
// The kept title of `path`, when the file is still the one it was read from.
bool RecallSongTitle(const std::string& path, std::string* title);
// Forgets every kept title (for tests).
void ForgetSongTitles();

// Collects the start of a tool's output, up to its report of the song, for
// TitleFromReport; a run that prints more keeps only its first 64 KiB.
class SongReport {
public:
    void Feed(std::string_view chunk);
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace velmora
