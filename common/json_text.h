#pragma once
// Text as a JSON string literal, which a page script reads as its own
// string literal too: quotes, backslashes and control characters escaped,
// everything else (UTF-8 included) as it is.
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

inline std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace velmora
