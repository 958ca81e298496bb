#pragma once
// Script values and result codes at the page boundary.  The numeric values of
// the type tags and result codes are the ones pages and tools have always
// seen, so traces and tests can compare them directly.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

using DISPID = int32_t;
constexpr DISPID DISPID_UNKNOWN = -1;

constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_INT = 22,
};

// A script value.  Text is bytes, normally UTF-8 (a file name need not be).
struct Variant {
    VarType vt = VT_EMPTY;
    int32_t lVal = 0;      // VT_I4, VT_INT, VT_BOOL
    double dblVal = 0.0;   // VT_R8
    std::string bstrVal;   // VT_BSTR

    static Variant Empty() { return {}; }
    static Variant I4(int32_t v) { Variant r; r.vt = VT_I4; r.lVal = v; return r; }
    static Variant Int(int32_t v) { Variant r; r.vt = VT_INT; r.lVal = v; return r; }
    static Variant Bool(bool v) { Variant r; r.vt = VT_BOOL; r.lVal = v ? 1 : 0; return r; }
    static Variant R8(double v) { Variant r; r.vt = VT_R8; r.dblVal = v; return r; }
    static Variant Bstr(std::string v) { Variant r; r.vt = VT_BSTR; r.bstrVal = std::move(v); return r; }

    bool operator==(const Variant&) const = default;
};

inline void VariantInit(Variant* v) { *v = Variant{}; }

// Arguments of one call, last script argument first.
struct DispParams {
    std::vector<Variant> rgvarg;
};

struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const GUID&) const = default;
};
using IID = GUID;

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Argument conversion: takes script argument `index` (0 = first in script
// order) of a call with `params`, coerced to the type the table gives.
// Fewer arguments than needed -> DISP_E_BADPARAMCOUNT; a value that cannot
// become the wanted type -> DISP_E_TYPEMISMATCH.
HRESULT ArgAsText(const DispParams& params, size_t index, std::string* out);
HRESULT ArgAsInt(const DispParams& params, size_t index, int32_t* out);

// Replaces byte sequences that are not valid UTF-8 with '?', the way the
// page boundary has always substituted characters it cannot carry.
std::string SanitizeUtf8(const std::string& text);

// Text as it crosses into and out of page script.
//
// The program's texts are bytes (file names, response bodies), normally
// UTF-8.  A script string is UTF-16 and may hold lone surrogates.  Both
// directions are lossless where the other side can hold the text: a byte
// that is not part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF
// (0x80..0xFF) in script and the same byte on the way back.  Any other lone
// surrogate from a script becomes '?'.
//
// The script engine's own UTF-8 conversion cannot carry lone surrogates, so
// between it and the program they travel escaped, in valid UTF-8: U+FDD0
// (a noncharacter) followed by U+0100 + (surrogate - U+D800) stands for a
// lone surrogate, and U+FDD0 U+FDD0 for U+FDD0 itself.  A small script
// function undoes or applies the escape on the script's side.
namespace script_text {
inline constexpr char32_t kEscape = 0xFDD0;
// Bytes -> escaped UTF-8 for the script engine.  False when nothing had to be
// escaped (`out` is then the text unchanged).
bool ToEscapedUtf8(const std::string& bytes, std::string* out);
// Escaped UTF-8 from the script engine -> bytes.
std::string FromEscapedUtf8(const std::string& escaped);
}  // namespace script_text

// Locale-free number text: the shortest text that reads back as the same
// number ("1.5", "1e+21", "NaN", "Infinity"), and whole-text decimal reading
// with blanks allowed around it.
std::string FormatNumber(double v);
bool ParseNumber(const std::string& text, double* out);

}  // namespace velmora
