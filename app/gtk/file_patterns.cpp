#include "app/gtk/file_patterns.h"

namespace velmora {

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
        if (end > start) out.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace velmora
