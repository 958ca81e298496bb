// Fuzzes the reading of a table of contents and of the page's numbers.
// The first 804 bytes are the table (zero-padded); all of them are the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "cd/cd_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::TOC toc;
    std::memset(&toc, 0, sizeof toc);
    std::memcpy(&toc, data, size < sizeof toc ? size : sizeof toc);
    const auto list = velmora::DescribeTracks(toc);
    if (list.has_value() != (toc.lastTrack < velmora::kMaxTocEntries)) __builtin_trap();
    if (list && toc.lastTrack > 0) {
        // One item per track: lastTrack - 1 separators.
        size_t separators = 0;
        for (size_t at = list->find(":::"); at != std::string::npos; at = list->find(":::", at + 3))
            ++separators;
        if (separators != size_t(toc.lastTrack) - 1) __builtin_trap();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    const int index = velmora::IndexFromText(text);
    // Truncation toward zero never changes a plain integer.
    if (size > 0 && size < 10 && text.find_first_not_of("0123456789") == std::string::npos &&
        index != std::stoi(text))
        __builtin_trap();
    return 0;
}
