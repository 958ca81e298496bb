/*
 * Breaks the chooser's semicolon-separated patterns into single ones, widens them to both letter
 * cases, and tests file names against the first filter.
 */
#include "app/gtk/file_patterns.h"

#include <fnmatch.h>

namespace velmora {

// Only ASCII letters are widened: "*.M4a" becomes "*.[mM]4[aA]".
std::string CaseInsensitivePattern(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        char lo = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lo >= 'a' && lo <= 'z') {
            out += '[';
            out += lo;
            out += static_cast<char>(lo - 'a' + 'A');
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitPatterns(const std::string& patterns) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        // Empty pieces are dropped, so "*.mp3;;" gives one pattern.
        if (end > start) out.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool IsSongFileName(const std::string& path) {
    // Without a slash, rfind gives npos and npos + 1 is 0, so the whole path is the name; a path
    // ending in a slash leaves none.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty()) return false;
    for (const std::string& p : SplitPatterns(kMediaFilters[0].patterns))
        if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

}  // namespace velmora
