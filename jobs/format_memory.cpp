/*
 * Stores a single format id in a small per-user file. Reading and writing share one path function,
 * whose empty result makes the reader fall back to the table's first row and the writer give up.
 */
#include "jobs/format_memory.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>

#include "common/new_file.h"
#include "jobs/output_checks.h"

namespace velmora {

std::string FormatMemoryPath(const UserEnv& env) {
    std::string config = env.configHome;
    // A relative configHome counts as unset, because it would tie the file to the current folder.
    if (config.empty() || config[0] != '/') {
        if (env.home.empty()) return {};
        config = env.home + "/.config";
    }
    return config + "/velmora/ringtone-format";
}

std::string RememberedFormatId(const UserEnv& env) {
    const std::string path = FormatMemoryPath(env);
    std::string text;
    if (!path.empty() && ReadWholeFile(path, &text) && text.size() < 64) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        for (const RingtoneFormat& f : kRingtoneFormats) {
            if (text == f.id) return f.id;
        }
    }
    return kRingtoneFormats[0].id;
}

bool RememberFormat(const UserEnv& env, const RingtoneFormat& format) {
    const std::string path = FormatMemoryPath(env);
    if (path.empty() || !MakeFolders(FolderOfPath(path), 0700)) return false;
    const std::string fresh = path + ".new";
    // A leftover from an interrupted save would make the O_EXCL open below fail.
    unlink(fresh.c_str());
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = std::string(format.id) + "\n";
    const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size());
    const bool closed = close(fd) == 0;
    // The old file stays intact until the rename; close counts too, since some file systems report
    // a failed write only there.
    if (!written || !closed || rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

}  // namespace velmora
