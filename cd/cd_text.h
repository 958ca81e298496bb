#pragma once
// Texts that cross the page boundary: the track list of a table of contents
// and the page's drive and track numbers.  Pure functions, no drive access.
#include <optional>
#include <string>

#include "cd/akrip.h"

namespace velmora {

// The track list of a table of contents; nothing when the table names more
// tracks than it can hold (the caller treats that as an unreadable disc).
std::optional<std::string> DescribeTracks(const TOC& toc);

// The page's drive or track text as a number: a decimal floating-point
// number (leading blanks, sign, digits, fraction, exponent; the first
// character that does not fit ends it; no digits gives 0) truncated toward
// zero, held to the int range.
int IndexFromText(const std::string& text);

}  // namespace velmora
