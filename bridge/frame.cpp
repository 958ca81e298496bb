/*
 * Turns requests and answers into length-prefixed, little-endian frames and back. The encoders
 * write a zero length, then a kind byte and the fields, and FinishFrame fills in the length at the
 * end. On the receiving side PeekFrame tells whether a buffer holds a whole frame, and the payload
 * after its header goes to DecodeRequest or DecodeAnswer. Both read through Reader, which checks
 * bounds at each step, and both refuse a payload with bytes left over.
 */
#include "bridge/frame.h"

#include <cstring>

namespace velmora::frame {
namespace {

constexpr char kRequestKind = 'Q';
constexpr char kAnswerKind = 'A';

void PutU16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes a one-byte type tag and then the value; VT_EMPTY is the tag alone. Reader::Value must
// accept the same layout, so the two change together.
void PutValue(std::string* out, const Variant& v) {
    out->push_back(static_cast<char>(v.vt));
    switch (v.vt) {
    case VT_EMPTY: break;
    case VT_I4:
    case VT_INT: PutU32(out, static_cast<uint32_t>(v.lVal)); break;
    case VT_BOOL: out->push_back(v.lVal ? 1 : 0); break;
    case VT_R8: {
        uint64_t bits;
        // Copies the bit pattern, so the double arrives exactly as it was; the low half goes
        // first, as Reader::Value expects.
        std::memcpy(&bits, &v.dblVal, sizeof bits);
        PutU32(out, static_cast<uint32_t>(bits));
        PutU32(out, static_cast<uint32_t>(bits >> 32));
        break;
    }
    case VT_BSTR:
        PutU32(out, static_cast<uint32_t>(v.bstrVal.size()));
        out->append(v.bstrVal);
        break;
    }
}

// Patches the length header once the payload is written.
void FinishFrame(std::string* out, size_t start) {
    // The length leaves out the header and counts from `start`, since the buffer may already hold
    // earlier data. A request with an empty name and no arguments has 1 + 2 + 2 + 2 = 7 payload
    // bytes, so its header is 07 00 00 00.
    uint32_t len = static_cast<uint32_t>(out->size() - start - kHeaderSize);
    for (int i = 0; i < 4; ++i) (*out)[start + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
}

// A forward cursor over borrowed bytes, which must outlive it. pos_ never exceeds n_, so `n_ -
// pos_` cannot wrap. After a failed Value the cursor may stand in the middle of a value, so the
// caller has to give up the whole payload.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool U8(uint8_t* v) {
        if (n_ - pos_ < 1) return false;
        *v = p_[pos_++];
        return true;
    }
    bool U16(uint16_t* v) {
        if (n_ - pos_ < 2) return false;
        *v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (n_ - pos_ < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(p_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Bytes(size_t len, std::string* out) {
        // Compares with what remains instead of adding to pos_, so a huge length cannot overflow,
        // and it is refused before anything is copied.
        if (n_ - pos_ < len) return false;
        out->assign(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += len;
        return true;
    }
    bool Value(Variant* v) {
        uint8_t tag;
        if (!U8(&tag)) return false;
        *v = Variant{};
        switch (tag) {
        case VT_EMPTY: return true;
        case VT_I4:
        case VT_INT: {
            uint32_t x;
            if (!U32(&x)) return false;
            v->vt = static_cast<VarType>(tag);
            v->lVal = static_cast<int32_t>(x);
            return true;
        }
        case VT_BOOL: {
            uint8_t b;
            // Only 0 and 1 are accepted, the two bytes PutValue writes.
            if (!U8(&b) || b > 1) return false;
            v->vt = VT_BOOL;
            v->lVal = b;
            return true;
        }
        case VT_R8: {
            uint32_t lo, hi;
            if (!U32(&lo) || !U32(&hi)) return false;
            uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
            v->vt = VT_R8;
            std::memcpy(&v->dblVal, &bits, sizeof bits);
            return true;
        }
        case VT_BSTR: {
            uint32_t len;
            if (!U32(&len) || !Bytes(len, &v->bstrVal)) return false;
            v->vt = VT_BSTR;
            return true;
        }
        // An unknown tag gives no size to skip by, so the rest of the payload cannot be read.
        default: return false;
        }
    }
    bool AtEnd() const { return pos_ == n_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace

void AppendRequest(std::string* out, const std::string& name, uint16_t flags,
                   const std::vector<Variant>& args) {
    size_t start = out->size();
    // Holds the header's place until FinishFrame knows the length.
    PutU32(out, 0);
    out->push_back(kRequestKind);
    PutU16(out, flags);
    PutU16(out, static_cast<uint16_t>(name.size() > 0xFFFF ? 0xFFFF : name.size()));
    out->append(name, 0, name.size() > 0xFFFF ? 0xFFFF : name.size());
    // Arguments past kMaxArgs are dropped: no DTE name reads that far.
    size_t argc = args.size() < kMaxArgs ? args.size() : kMaxArgs;
    // Writes the capped count, because DecodeRequest refuses a frame that announces more than
    // kMaxArgs.
    PutU16(out, static_cast<uint16_t>(argc));
    for (size_t i = 0; i < argc; ++i) PutValue(out, args[i]);
    FinishFrame(out, start);
}

std::string EncodeRequest(const Request& req) {
    std::string out;
    AppendRequest(&out, req.name, req.flags, req.args);
    return out;
}

std::string EncodeAnswer(const Answer& ans) {
    std::string out;
    PutU32(&out, 0);
    out.push_back(kAnswerKind);
    PutU32(&out, static_cast<uint32_t>(ans.hr));
    PutValue(&out, ans.result);
    FinishFrame(&out, 0);
    return out;
}

Peek PeekFrame(const uint8_t* data, size_t size, uint32_t* payloadSize) {
    if (size < kHeaderSize) return Peek::NeedMore;
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(data[i]) << (8 * i);
    // Refused from the header alone, before a caller waits for or buffers such a payload.
    if (len > kMaxPayload) return Peek::Bad;
    *payloadSize = len;
    // A header announcing 7 bytes gives NeedMore until 7 bytes follow it; payloadSize is already
    // set by then. Further bytes after the frame do not matter.
    return size - kHeaderSize >= len ? Peek::Ready : Peek::NeedMore;
}

bool DecodeRequest(const uint8_t* payload, size_t size, Request* out) {
    Reader r(payload, size);
    uint8_t kind;
    uint16_t nameLen, argc;
    if (!r.U8(&kind) || kind != kRequestKind) return false;
    if (!r.U16(&out->flags) || !r.U16(&nameLen) || !r.Bytes(nameLen, &out->name)) return false;
    if (!r.U16(&argc) || argc > kMaxArgs) return false;
    // argc is within kMaxArgs here, which bounds this allocation.
    out->args.assign(argc, Variant{});
    for (auto& v : out->args)
        if (!r.Value(&v)) return false;
    return r.AtEnd();
}

bool DecodeAnswer(const uint8_t* payload, size_t size, Answer* out) {
    Reader r(payload, size);
    uint8_t kind;
    uint32_t hr;
    if (!r.U8(&kind) || kind != kAnswerKind || !r.U32(&hr)) return false;
    out->hr = static_cast<HRESULT>(hr);
    // On failure `out` may already be partly filled, so it counts only when true is returned.
    if (!r.Value(&out->result)) return false;
    return r.AtEnd();
}

}  // namespace velmora::frame
