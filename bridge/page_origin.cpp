#include "bridge/page_origin.h"

#include <stdlib.h>

#include <memory>

namespace velmora {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> r(realpath(path.c_str(), nullptr), &free);
    return r ? std::string(r.get()) : std::string();
}

}  // namespace

std::string FileUriToPath(const std::string& uri) {
    if (!StartsWithNoCase(uri, "file://")) return {};
    std::string rest = uri.substr(7);
    auto end = rest.find_first_of("?#");
    if (end != std::string::npos) rest.resize(end);
    // An authority other than empty or localhost names another machine.
    auto slash = rest.find('/');
    if (slash == std::string::npos) return {};
    std::string host = rest.substr(0, slash);
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return {};
    if (!host.empty() && host.size() != 9) return {};
    std::string out;
    for (size_t i = slash; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            if (c == '\0') return {};
            i += 2;
        }
        out.push_back(c);
    }
    return out;
}

std::string PathToFileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

bool IsOwnPage(const std::string& uri, const std::string& programFolder) {
    std::string path = FileUriToPath(uri);
    if (path.empty() || programFolder.empty()) return false;
    std::string page = RealPath(path);
    std::string folder = RealPath(programFolder);
    if (page.empty() || folder.empty()) return false;
    if (folder == "/") return true;
    return page.size() > folder.size() && page.compare(0, folder.size(), folder) == 0 &&
           page[folder.size()] == '/';
}

}  // namespace velmora
