// Texts that cross the page boundary: the track list of a table of contents
// and the page's drive and track numbers.  Pure functions, no drive access.
#include "cd/cd_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/page_contract.h"

namespace velmora {
namespace {

// Builds the track list from a table of contents and parses the numbers a page sends back, keeping
// no state. The parser works on decimal digits as text and converts to an integer only at the end,
// so no floating-point rounding can shift an index. Both character tests use fixed ranges and do
// not depend on the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<std::string> DescribeTracks(const TOC& toc) {
    if (!TocFitsRecord(toc)) return std::nullopt;
    std::string text;
    for (int i = 0; i < toc.lastTrack; ++i) {
        if (i > 0) text += kListSeparator;
        if (TocEntryIsData(toc, i)) {
            text += kDataTrack;
        } else {
            // A track ends where the next entry starts, and the last one ends at the lead-out
            // entry. Starts 0 and 15000 with lead-out 33000 give 15000 and 18000.
            const auto frames = int32_t(TocEntryAddress(toc, i + 1) - TocEntryAddress(toc, i));
            text += std::to_string(frames);
        }
    }
    return text;
}

int IndexFromText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string digits;  // every mantissa digit, the point left out
    long fractionDigits = 0;
    while (i < text.size() && IsDigit(text[i])) digits += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            digits += text[i++];
            ++fractionDigits;
        }
    }
    if (digits.empty()) return 0;

    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        // An exponent mark without a digit after it is ignored, so "2e+" is 2.
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (exponent < 1000000) exponent = exponent * 10 + (text[j] - '0');
            if (negativeExponent) exponent = -exponent;
        }
    }

    // value = digits * 10^scale; keep its whole part, held to the int range.
    const long scale = exponent - fractionDigits;
    // Without leading zeros the digit count shows the magnitude. The min turns "not found" into
    // the whole length, so all zeros become empty.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (scale < 0) {
        // Cutting digits off the end truncates toward zero: "-12.7" has digits 127 and scale -1,
        // keeps 12 and gives -12.
        const long keep = long(digits.size()) + scale;
        digits.resize(keep > 0 ? size_t(keep) : 0);
    } else if (!digits.empty()) {
        // Checked before appending, so a huge exponent cannot build a huge string.
        if (long(digits.size()) + scale > 10) return negative ? INT32_MIN : INT32_MAX;
        digits.append(size_t(scale), '0');
    }
    if (digits.empty()) return 0;
    if (digits.size() > 10) return negative ? INT32_MIN : INT32_MAX;
    // At most ten digits remain, which always fit in 64 bits.
    int64_t value = std::stoll(digits);
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int(value);
}

}  // namespace velmora
