#include "jobs/temp_files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace velmora {

void DeleteMatching(const std::string& folder, const char* pattern) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (fnmatch(pattern, entry->d_name, FNM_CASEFOLD) == 0) names.emplace_back(entry->d_name);
    }
    int fd = dirfd(dir);
    for (const std::string& name : names) unlinkat(fd, name.c_str(), 0);
    closedir(dir);
}

}  // namespace velmora
