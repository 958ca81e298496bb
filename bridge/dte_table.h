#pragma once
// The fixed table of script names.  A name's dispatch identifier is its
// 1-based position; pages and script engines may cache identifiers.
#include <array>
#include <string_view>

namespace velmora {

enum class DteKind { Method, Property, MethodAndProperty };
enum class DteArg { Text, Int };
enum class DteResult { None, Text, Int, Bool };

struct DteRow {
    std::string_view name;
    DteKind kind;
    int argCount;
    std::array<DteArg, 7> args;
    DteResult result;
    // How many of the last arguments a page may leave out (they then read
    // as 0 or empty text).
    int optionalCount = 0;
};

constexpr int kDteCount = 43;

// Row of identifier `id` (1..43), or nullptr.
const DteRow* DteRowById(int id);
// Identifier of an exactly matching name, or -1.
int DteIdByName(std::string_view name);
const std::array<DteRow, kDteCount>& DteTable();

}  // namespace velmora
