#pragma once
// What the phone share reads of a request: its head (request line and
// headers), parsed before anything else of the connection is read, and the
// byte ranges it asks for.  Pure functions over text from the network.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct RequestHead {
    bool ok = false;      // a request line and headers that parse
    std::string method;
    std::string target;   // the path, without query or fragment; an absolute address's host passed over
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    bool body = false;    // a body is announced (a length above 0, or a transfer coding)
    int rangeHeaders = 0;
    std::string range;    // the last Range header's value
};

// `head` is the text before the blank line that ends it.
RequestHead ParseRequestHead(const std::string& head);

using Piece = std::pair<int64_t, int64_t>;  // [from, to) of the file

// The pieces a "Range: bytes=..." asks for, each within a file of `size`
// bytes, sorted and merged where they overlap, touch or lie closer than a
// part's own headers would take.  False when the value is not a byte range
// set (the header is then passed over); an empty answer when no piece lies
// in the file.
bool ParseRanges(const std::string& value, int64_t size, std::vector<Piece>* out);

}  // namespace velmora
