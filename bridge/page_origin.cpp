#include "bridge/page_origin.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "common/percent_encoding.h"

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

// Owned by this user or by root, and writable by nobody else.
bool ClosedToOthers(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    const bool owner = st.st_uid == 0 || st.st_uid == geteuid();
    return owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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

std::string PathToFileUri(const std::string& path) { return "file://" + PercentEncode(path, PercentStyle::Path); }

std::string QueryValue(const std::string& value) { return PercentEncode(value, PercentStyle::QueryValue); }

bool IsPageInside(const std::string& uri, const std::string& folder) {
    std::string path = FileUriToPath(uri);
    if (path.empty() || folder.empty()) return false;
    std::string page = RealPath(path);
    std::string top = RealPath(folder);
    if (page.empty() || top.empty()) return false;
    if (top != "/" && !(page.size() > top.size() && page.compare(0, top.size(), top) == 0 && page[top.size()] == '/'))
        return false;
    // The page and every folder from `folder` down to it must be closed to
    // other people's writes: a file someone else could have put or changed
    // there is not the program's own.
    for (std::string at = page; at.size() >= top.size(); at.resize(at.find_last_of('/'))) {
        if (!ClosedToOthers(at)) return false;
        if (at.size() == top.size() || at.find_last_of('/') == 0) break;
    }
    return true;
}

bool IsOwnPage(const std::string& uri, const std::string& programFolder) {
    return !programFolder.empty() && IsPageInside(uri, programFolder + "/res");
}

}  // namespace velmora
