/*
 * Converts script values for the program: call arguments to text or integers, numbers to and from
 * text, and text to and from the escaped form the script engine can carry. Utf8At alone decides
 * what counts as valid UTF-8, and the sanitizer and both escape directions build on it, so they
 * agree on every byte. Integer arguments given as text go through ParseNumber and are then rounded
 * and range-checked like script numbers. The functions share no state, so they can be called in
 * any order.
 */
#include "bridge/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

const Variant* ScriptArg(const DispParams& params, size_t index) {
    // The array holds the script's arguments last first.
    size_t n = params.rgvarg.size();
    if (index >= n) return nullptr;
    // With three arguments, script index 0 is rgvarg[2] and index 2 is rgvarg[0].
    return &params.rgvarg[n - 1 - index];
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whole-text decimal integer, blanks allowed around it.
bool ParseInt(const std::string& s, int32_t* out) {
    // Accepts whatever ParseNumber does and then rounds, so "1e3" gives 1000 and "2.5" gives 2 in
    // the default rounding mode. Empty text fails here, although a VT_EMPTY argument converts to
    // 0.
    double d;
    if (!ParseNumber(s, &d) || std::isnan(d)) return false;
    d = std::nearbyint(d);
    // Checked before the cast, because casting a double outside the int32_t range is undefined.
    // Infinity is refused here as well.
    if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()) return false;
    *out = static_cast<int32_t>(d);
    return true;
}

}  // namespace

HRESULT ArgAsText(const DispParams& params, size_t index, std::string* out) {
    const Variant* v = ScriptArg(params, index);
    if (!v) return DISP_E_BADPARAMCOUNT;
    switch (v->vt) {
    case VT_BSTR: *out = v->bstrVal; return S_OK;
    case VT_EMPTY: out->clear(); return S_OK;
    case VT_I4:
    case VT_INT: *out = std::to_string(v->lVal); return S_OK;
    case VT_BOOL: *out = v->lVal ? "True" : "False"; return S_OK;
    case VT_R8: *out = FormatNumber(v->dblVal); return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ArgAsInt(const DispParams& params, size_t index, int32_t* out) {
    const Variant* v = ScriptArg(params, index);
    if (!v) return DISP_E_BADPARAMCOUNT;
    switch (v->vt) {
    case VT_I4:
    case VT_INT: *out = v->lVal; return S_OK;
    case VT_EMPTY: *out = 0; return S_OK;
    // True becomes -1, not the 1 that Variant::Bool stores.
    case VT_BOOL: *out = v->lVal ? -1 : 0; return S_OK;
    case VT_R8: {
        double d = std::nearbyint(v->dblVal);  // round half to even
        // The range is tested after rounding: 2147483647.4 is accepted as 2147483647, while
        // 2147483647.5 rounds to 2147483648 and is refused.
        if (std::isnan(d) || d < std::numeric_limits<int32_t>::min() ||
            d > std::numeric_limits<int32_t>::max())
            return DISP_E_TYPEMISMATCH;
        *out = static_cast<int32_t>(d);
        return S_OK;
    }
    case VT_BSTR: return ParseInt(v->bstrVal, out) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    return DISP_E_TYPEMISMATCH;
}

namespace {

// Length of the valid UTF-8 sequence at `i` (and its code point), or 0 when
// the byte there does not begin one.  Overlong forms, surrogates and values
// past U+10FFFF are not text.
size_t Utf8At(const std::string& text, size_t i, char32_t* cp) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    unsigned char c = s[i];
    // The high bits of the first byte give the length; a continuation byte (0x80 to 0xBF) matches
    // no pattern and gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > n) return 0;
    char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        v = (v << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && v < 0x80) || (len == 3 && v < 0x800) || (len == 4 && v < 0x10000) ||
        (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
        return 0;
    *cp = v;
    return len;
}

void AppendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The character after the escape mark that stands for lone surrogate `s`.
constexpr char32_t kSurrogateBase = 0x100;

}  // namespace

std::string SanitizeUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        size_t len = Utf8At(text, i, &cp);
        if (len) {
            out.append(text, i, len);
            i += len;
        } else {
            // Only one byte is skipped, so decoding resumes at the next one; a sequence cut short
            // after E2 82 gives two question marks.
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

namespace script_text {

bool ToEscapedUtf8(const std::string& bytes, std::string* out) {
    out->clear();
    out->reserve(bytes.size());
    bool escaped = false;
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        size_t len = Utf8At(bytes, i, &cp);
        // U+FDD0 is valid UTF-8 but must not pass through as it is, or the way back would take it
        // for an escape mark.
        if (len && cp != kEscape) {
            out->append(bytes, i, len);
            i += len;
            continue;
        }
        escaped = true;
        AppendUtf8(out, kEscape);
        if (len) {  // the mark itself, doubled
            AppendUtf8(out, kEscape);
            i += len;
        } else {    // a byte that is not UTF-8: the lone surrogate U+DC80..U+DCFF
            const char32_t surrogate = 0xDC00 + static_cast<unsigned char>(bytes[i]);
            // Byte 0xE9 is surrogate U+DCE9 and travels as 0x100 + 0x4E9 = U+05E9. Only bytes from
            // 0x80 up get here, as ASCII is always valid, so the character lies between U+0580 and
            // U+05FF.
            AppendUtf8(out, kSurrogateBase + (surrogate - 0xD800));
            ++i;
        }
    }
    return escaped;
}

std::string FromEscapedUtf8(const std::string& escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size();) {
        char32_t cp;
        size_t len = Utf8At(escaped, i, &cp);
        if (!len) {  // the engine gives valid UTF-8; anything else is kept as it is
            out.push_back(escaped[i++]);
            continue;
        }
        i += len;
        if (cp != kEscape) {
            AppendUtf8(&out, cp);
            continue;
        }
        char32_t next = 0;
        size_t nextLen = i < escaped.size() ? Utf8At(escaped, i, &next) : 0;
        if (nextLen && next == kEscape) {
            AppendUtf8(&out, kEscape);
            i += nextLen;
        } else if (nextLen && next >= kSurrogateBase && next < kSurrogateBase + 0x800) {
            // Undoes the shift: U+05E9 gives 0xD800 + 0x4E9 = U+DCE9, and taking off 0xDC00 leaves
            // byte 0xE9. The 0x800 values accepted cover all surrogates, U+D800 to U+DFFF.
            const char32_t surrogate = 0xD800 + (next - kSurrogateBase);
            if (surrogate >= 0xDC80 && surrogate <= 0xDCFF)
                out.push_back(static_cast<char>(surrogate - 0xDC00));
            else
                out.push_back('?');  // a lone surrogate that stands for no byte
            i += nextLen;
        } else {
            // Also reached when an unrelated character follows the mark. That character is not
            // consumed, so the next round decodes it as ordinary text.
            out.push_back('?');  // a mark with nothing after it
        }
    }
    return out;
}

}  // namespace script_text

std::string FormatNumber(double v) {
    // NaN and the infinities are spelled out because to_chars would write "nan" and "inf";
    // ParseNumber reads these spellings back, since from_chars ignores their case.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest exact form, never the locale's
    return std::string(buf, r.ptr);
}

bool ParseNumber(const std::string& text, double* out) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    bool plus = b < e && text[b] == '+';  // from_chars takes no plus sign
    if (plus) ++b;
    // Without this test "+-5" would be read as -5 once the plus is skipped. Text that is empty,
    // blank or a lone plus also fails here.
    if (b == e || (plus && text[b] == '-')) return false;
    double d = 0;
    auto r = std::from_chars(text.data() + b, text.data() + e, d, std::chars_format::general);
    // The number must use up the whole text, so "12px" and "0x10" fail, as does a value too large
    // for a double. `out` is left untouched on failure.
    if (r.ec != std::errc() || r.ptr != text.data() + e) return false;
    *out = d;
    return true;
}

}  // namespace velmora
