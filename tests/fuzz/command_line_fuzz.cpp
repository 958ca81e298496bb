// Fuzzes the command-line reader with any text.
#include <cstdint>
#include <string>

#include "app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    velmora::CVelmoraCommandLineInfo info(line);
    std::string option, value;
    info.ParseArguments(option, value);
    // The value is always a piece of the command line.
    if (value.size() > line.size() || option.size() > line.size()) __builtin_trap();
    std::string o2, v2;
    info.ParseArguments(o2, v2);
    if (o2 != option || v2 != value) __builtin_trap();
    return 0;
}
