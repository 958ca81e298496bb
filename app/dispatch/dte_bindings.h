#pragma once
// Each DTE row bound to what carries it out, in one table in row order
// (dte_bindings.cpp): a method row's handler on the main window, a property
// row's field.  The table is checked against the rows at compile time: the
// same name at the same position, a handler exactly where the row is a
// method and a field exactly where it is a property, and each handler's
// parameters and result of the types its row gives.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/dte_table.h"
#include "common/job_state.h"
#include "bridge/variant.h"

namespace velmora {

class CVelmoraDlg;

// Arguments of one call, converted to the row's types in script order:
// argument i is text[i] or num[i], as the row's args[i] says.
struct DteArgs {
    std::array<std::string, 7> text;
    std::array<int32_t, 7> num{};
};

struct DteBinding {
    std::string_view name;
    // Method: `call` is set; Property: `read` is set; both for both.
    DteKind kind;
    // A method row's handler, called with the converted arguments.  Its
    // result comes back as text (VT_BSTR), a number (VT_INT) or nothing
    // (VT_EMPTY); the row decides whether a number is a count or true/false.
    // nullptr for a property row.
    Variant (*call)(CVelmoraDlg&, const DteArgs&);
    // A property row's field, read at the moment of the call; nullptr for a
    // method row.
    Variant (*read)(CVelmoraDlg&);
    // The handler's parameters and result, taken from its declaration.
    int argCount;
    std::array<DteArg, 7> args;
    DteResult result;  // None, Text or Int
    // Set where the row's answer (to a property read, and to a method call
    // without arguments) depends only on the job block or on nothing: the
    // same answer as `read` / `call`, taken on whatever thread asks, since
    // every field it reads is an atomic or guarded by the block's own lock.
    Variant (*anyThread)(const JobStatePtr&) = nullptr;
};

// The binding of identifier `id`, or nullptr outside 1..kDteCount.
const DteBinding* DteBindingById(int id);

}  // namespace velmora
