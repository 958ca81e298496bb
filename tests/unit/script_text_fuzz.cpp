// Fuzz target: any bytes a file name or a response can hold survive the
// trip into page script and back, the escaped form is always valid UTF-8
// (the script engine takes nothing else), and any escaped text a page can
// send is read without fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string escaped;
    script_text::ToEscapedUtf8(bytes, &escaped);
    if (SanitizeUtf8(escaped) != escaped) std::abort();
    if (script_text::FromEscapedUtf8(escaped) != bytes) std::abort();
    script_text::FromEscapedUtf8(bytes);
    return 0;
}
