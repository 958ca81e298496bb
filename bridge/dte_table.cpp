/*
 * Looks up script names and identifiers in the constant table; identifier 1 is index 0, and
 * matching is exact and case-sensitive.
 */
#include "bridge/dte_table.h"

namespace velmora {

const std::array<DteRow, kDteCount>& DteTable() { return kDteTable; }

const DteRow* DteRowById(int id) {
    if (id < 1 || id > kDteCount) return nullptr;
    return &kDteTable[static_cast<size_t>(id - 1)];
}

int DteIdByName(std::string_view name) {
    for (size_t i = 0; i < kDteTable.size(); ++i)
        if (kDteTable[i].name == name) return static_cast<int>(i) + 1;
    return -1;
}

}  // namespace velmora
