#include "settings/registry_os.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace velmora::regos {

struct Key {
    int dirFd = -1;
};

namespace {

// A key path component or value name must stay one entry inside its folder.
bool IsPlainEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with mode 0700 for every folder it has to create; folders that
// already exist keep their mode.
bool MakeFolders(const std::string& path) {
    std::string prefix;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos + 1);
        if (slash == std::string::npos) slash = path.size();
        prefix = path.substr(0, slash);
        pos = slash;
        if (prefix == "/" || prefix.back() == '/') continue;
        if (IsDirectory(prefix)) continue;
        if (mkdir(prefix.c_str(), 0700) != 0 && !(errno == EEXIST && IsDirectory(prefix)))
            return false;
    }
    return IsDirectory(path);
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until end of file or until `size` bytes are in; returns the count,
// or -1 on a read error.
ssize_t ReadUpTo(int fd, unsigned char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Creates a fresh temporary file in the key's folder; its name begins with a
// dot and never replaces an existing entry.
int CreateTempFile(int dirFd, std::string* tempName) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempName = ".~" + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
        int fd = openat(dirFd, tempName->c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

const char* RootKeyName(int rootSelector) {
    switch (rootSelector) {
    case 0: return "HKEY_CLASSES_ROOT";
    case 1: return "HKEY_CURRENT_CONFIG";
    case 2: return "HKEY_CURRENT_USER";
    case 3: return "HKEY_LOCAL_MACHINE";
    case 4: return "HKEY_USERS";
    case 5: return "HKEY_DYN_DATA";
    default: return "HKEY_CURRENT_USER";
    }
}

std::string StoreFolder() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/velmora/registry";
}

bool CreateKey(const std::string& rootName, const std::string& subkey, KeyHandle* key) {
    *key = nullptr;
    std::string folder = StoreFolder();
    if (folder.empty() || !IsPlainEntryName(rootName)) return false;
    folder += "/" + rootName;
    size_t start = 0;
    while (true) {
        size_t sep = subkey.find('\\', start);
        std::string_view part = std::string_view(subkey).substr(
            start, sep == std::string::npos ? std::string::npos : sep - start);
        if (!IsPlainEntryName(part)) return false;
        folder += "/";
        folder += part;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    if (!MakeFolders(folder)) return false;
    // The key is opened for all access: reading, writing, creating values.
    if (faccessat(AT_FDCWD, folder.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) return false;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    *key = new Key{fd};
    return true;
}

bool QueryValue(KeyHandle key, const std::string& name, void* buffer, uint32_t* size) {
    if (!key || !IsPlainEntryName(name)) return false;
    // Non-blocking open so that a fifo in place of a value cannot hang us.
    int fd = openat(key->dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    bool ok = false;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ssize_t n = ReadUpTo(fd, static_cast<unsigned char*>(buffer), *size);
        unsigned char extra = 0;
        // A value longer than the buffer is a failure, not a truncated read.
        if (n >= 0 && ReadUpTo(fd, &extra, 1) == 0) {
            *size = static_cast<uint32_t>(n);
            ok = true;
        }
    }
    close(fd);
    return ok;
}

bool SetValue(KeyHandle key, const std::string& name, const void* data, uint32_t size) {
    if (!key || !IsPlainEntryName(name)) return false;
    std::string tempName;
    int fd = CreateTempFile(key->dirFd, &tempName);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = renameat(key->dirFd, tempName.c_str(), key->dirFd, name.c_str()) == 0;
    if (!ok) {
        unlinkat(key->dirFd, tempName.c_str(), 0);
        return false;
    }
    // The new value is in place; make its name durable too.
    fsync(key->dirFd);
    return true;
}

void CloseKey(KeyHandle key) {
    if (!key) return;
    close(key->dirFd);
    delete key;
}

}  // namespace velmora::regos
