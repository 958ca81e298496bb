#include "common/program_paths.h"

#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace velmora {
namespace {

std::mutex g_tempMutex;
std::string g_tempFolder;

std::string PercentEncode(const std::string& text, bool keepSlash) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || (keepSlash && c == '/');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string ProgramFolderFromExe() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return ".";
    buf.resize(static_cast<size_t>(n));
    auto slash = buf.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return buf.substr(0, slash);
}

std::string TempFolder() {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    return g_tempFolder;
}

void SetTempFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    g_tempFolder = folder;
    if (!g_tempFolder.empty() && g_tempFolder.back() != '/') g_tempFolder += '/';
}

std::string FileUri(const std::string& path) { return "file://" + PercentEncode(path, true); }

std::string QueryValue(const std::string& value) { return PercentEncode(value, false); }

}  // namespace velmora
