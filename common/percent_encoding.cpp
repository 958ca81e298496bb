/*
 * Encodes text byte by byte: Kept decides by style which bytes pass as they are, and PercentEncode
 * turns the others into '+' or an escape. Each byte of a UTF-8 sequence is judged on its own.
 */
#include "common/percent_encoding.h"

namespace velmora {
namespace {

bool LetterOrDigit(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool Unreserved(unsigned char c) { return LetterOrDigit(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

bool Kept(unsigned char c, PercentStyle style) {
    switch (style) {
    case PercentStyle::Form: return LetterOrDigit(c);
    case PercentStyle::QueryValue: return Unreserved(c);
    case PercentStyle::Path: return Unreserved(c) || c == '/';
    // '%' passes too, so escapes already in the value are not escaped a second time.
    case PercentStyle::RequestLine: return c > 0x20 && c != 0x7F && c != '#';
    }
    return false;
}

}  // namespace

std::string PercentEncode(std::string_view text, PercentStyle style) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Reading bytes as unsigned keeps c >> 4 within 0 to 15: 0xE9 becomes "%E9".
    for (unsigned char c : text) {
        if (Kept(c, style)) {
            out.push_back(static_cast<char>(c));
        } else if (style == PercentStyle::Form && (c == ' ' || (c >= '\t' && c <= '\r'))) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace velmora
