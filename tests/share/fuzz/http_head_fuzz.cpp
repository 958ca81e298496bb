// The phone share's reading of a request head and its byte ranges, with
// what the network may send: the head parses or is refused, and the pieces
// asked for always lie in the file, sorted, apart, and never more than it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "share/http_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The file's size from the first bytes: 0 to a few GiB.
    uint32_t fileSize = 0;
    std::memcpy(&fileSize, data, 4);
    const std::string head(reinterpret_cast<const char*>(data + 4), size - 4);
    const velmora::RequestHead r = velmora::ParseRequestHead(head);
    if (r.ok && (r.method.empty() || (r.version != "HTTP/1.0" && r.version != "HTTP/1.1"))) std::abort();
    // The range header as it came, and the whole input as one.
    for (const std::string& value : {r.range, head}) {
        std::vector<velmora::Piece> pieces;
        if (!velmora::ParseRanges(value, fileSize, &pieces)) continue;
        int64_t total = 0, end = -1;
        for (const auto& [from, to] : pieces) {
            if (from < 0 || from >= to || to > int64_t{fileSize} || from <= end) std::abort();
            end = to;
            total += to - from;
        }
        if (total > int64_t{fileSize}) std::abort();
    }
    return 0;
}
