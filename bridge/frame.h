#pragma once
// The wire form of one window.external call between a page's web process and
// the program: a 4-byte little-endian payload length, then the payload.
//
//   request  'Q' | flags u16 | name (u16 length, UTF-8) | argc u16 | values
//   answer   'A' | result code i32 | value
//   value    tag u8 (the Variant type) then: nothing (VT_EMPTY), i32 (VT_I4,
//            VT_INT), u8 0/1 (VT_BOOL), f64 (VT_R8), u32 length + the text's
//            bytes (VT_BSTR: UTF-8, or a file name's bytes that are not;
//            see script_text in bridge/variant.h)
//
// Arguments travel in script order; the program turns them into the
// last-first argument array of Invoke.  Decoding checks every length, so a
// damaged or hostile frame is refused instead of read past its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/variant.h"

namespace velmora::frame {

// Largest payload either side accepts (page texts and responses fit easily).
constexpr uint32_t kMaxPayload = 64u << 20;
constexpr size_t kHeaderSize = 4;
constexpr size_t kMaxArgs = 64;

// Set in a request's flags, beside the dispatch flags, on a call that opens
// a page dialog (DteRow::opensPageDialog) when its web process cannot run
// while it waits (the page's timers are stopped there): the program then
// counts it as a call that blocks its web process.  The program clears it
// before the call is carried out.
constexpr uint16_t kCallerBlocked = 0x8000;

struct Request {
    std::string name;
    uint16_t flags = 0;
    std::vector<Variant> args;  // script order
};

struct Answer {
    HRESULT hr = S_OK;
    Variant result;
};

// Whole frames, length header included.
std::string EncodeRequest(const Request& req);
std::string EncodeAnswer(const Answer& ans);
// Appends to `out` without clearing it (the extension reuses one buffer).
void AppendRequest(std::string* out, const std::string& name, uint16_t flags,
                   const std::vector<Variant>& args);

// What the start of a byte stream holds.
enum class Peek { NeedMore, Ready, Bad };
// Ready: `*payloadSize` is the payload length and the whole frame
// (kHeaderSize + payload) is in `data`.  Bad: the header announces more than
// kMaxPayload.
Peek PeekFrame(const uint8_t* data, size_t size, uint32_t* payloadSize);

// Payload only (without the length header); false for anything malformed:
// wrong kind byte, unknown value tag, a length past the end, trailing bytes.
bool DecodeRequest(const uint8_t* payload, size_t size, Request* out);
bool DecodeAnswer(const uint8_t* payload, size_t size, Answer* out);

}  // namespace velmora::frame
