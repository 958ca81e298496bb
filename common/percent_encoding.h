#pragma once
// The program's one percent-encoder.  Each use keeps a different set of
// bytes as they are; every other byte becomes "%XX" (upper-case hex).
#include <string>
#include <string_view>

namespace velmora {

enum class PercentStyle {
    // A form value: letters and digits stay, white space (space, \t to \r)
    // becomes '+'.
    Form,
    // One value of an address's query: the unreserved bytes (letters,
    // digits, "-", "_", ".", "~") stay.
    QueryValue,
    // The path of a file:// address: the unreserved bytes and '/' stay.
    Path,
    // A value put into an HTTP request line as it is: only what would break
    // or split the line (space, control characters, DEL) or end the address
    // there ('#') is escaped.
    RequestLine,
};

std::string PercentEncode(std::string_view text, PercentStyle style);

}  // namespace velmora
