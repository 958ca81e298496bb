#include "bridge/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace velmora {

namespace {

const Variant* ScriptArg(const DispParams& params, size_t index) {
    // The array holds the script's arguments last first.
    size_t n = params.rgvarg.size();
    if (index >= n) return nullptr;
    return &params.rgvarg[n - 1 - index];
}

std::string FormatDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    // Shortest form that reads back as the same number.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whole-text decimal integer, blanks allowed around it.
bool ParseInt(const std::string& s, int32_t* out) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    if (b == e) return false;
    std::string core = s.substr(b, e - b);
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(core.c_str(), &end);
    if (errno == ERANGE || end != core.c_str() + core.size() || std::isnan(d)) return false;
    d = std::nearbyint(d);
    if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()) return false;
    *out = static_cast<int32_t>(d);
    return true;
}

}  // namespace

HRESULT ArgAsText(const DispParams& params, size_t index, std::string* out) {
    const Variant* v = ScriptArg(params, index);
    if (!v) return DISP_E_BADPARAMCOUNT;
    switch (v->vt) {
    case VT_BSTR: *out = SanitizeUtf8(v->bstrVal); return S_OK;
    case VT_EMPTY: out->clear(); return S_OK;
    case VT_I4:
    case VT_INT: *out = std::to_string(v->lVal); return S_OK;
    case VT_BOOL: *out = v->lVal ? "True" : "False"; return S_OK;
    case VT_R8: *out = FormatDouble(v->dblVal); return S_OK;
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
    case VT_BOOL: *out = v->lVal ? -1 : 0; return S_OK;
    case VT_R8: {
        double d = std::nearbyint(v->dblVal);  // round half to even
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

std::string SanitizeUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

}  // namespace velmora
