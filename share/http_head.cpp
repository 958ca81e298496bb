/*
 * Turns the text of a request head and of a range value into plain structures, with no I/O and no
 * state kept between calls. ParseRequestHead splits the head into lines, checks the request line,
 * then walks the headers, and sets ok last, so a head rejected on the way comes back with ok
 * false. It stores the range value unparsed, because ParseRanges also needs the file size. Both
 * lean on the same small helpers for case, blanks and digits.
 */
#include "share/http_head.h"

#include <algorithm>

namespace velmora {
namespace {

// Only ASCII letters change, so the result does not depend on the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    size_t from = 0, to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\t')) ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t' || s[to - 1] == '\r')) --to;
    return s.substr(from, to - from);
}

// A run of decimal digits that fits comfortably in 64 bits.
bool Number(const std::string& s, int64_t* out) {
    // Eighteen digits stay below 10^18, so neither n * 10 here nor the b + 1 in ParseRanges can
    // overflow. Signs and inner blanks fail the digit test.
    if (s.empty() || s.size() > 18) return false;
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
}

}  // namespace

// The pieces in out count only when the result is true; a bad item can end the parse after earlier
// ones were stored.
bool ParseRanges(const std::string& value, int64_t size, std::vector<Piece>* out) {
    out->clear();
    const std::string v = Trim(value);
    const size_t eq = v.find('=');
    if (eq == std::string::npos || Lower(Trim(v.substr(0, eq))) != "bytes") return false;
    bool any = false;
    size_t from = eq + 1;
    while (from <= v.size()) {
        size_t comma = v.find(',', from);
        if (comma == std::string::npos) comma = v.size();
        const std::string item = Trim(v.substr(from, comma - from));
        from = comma + 1;
        // Empty items are skipped, so "bytes=0-1,,5-6" parses, but "bytes=" alone leaves any false
        // and is refused.
        if (item.empty()) continue;
        any = true;
        const size_t dash = item.find('-');
        if (dash == std::string::npos) return false;
        const std::string first = Trim(item.substr(0, dash)), last = Trim(item.substr(dash + 1));
        int64_t a = 0, b = 0;
        if (first.empty()) {
            if (!Number(last, &b)) return false;
            // A suffix counts from the end: "-500" of 300 bytes gives [0, 300), and of 1000 bytes
            // [500, 1000). "-0" is valid but adds no piece.
            if (b > 0 && size > 0) out->emplace_back(std::max<int64_t>(0, size - b), size);
        } else {
            if (!Number(first, &a)) return false;
            if (last.empty()) {
                b = size - 1;
            } else {
                if (!Number(last, &b) || b < a) return false;
                b = std::min(b, size - 1);
            }
            // The inclusive last byte becomes an exclusive end. A start at or past the end of the
            // file adds nothing, yet the set stays valid.
            if (a < size) out->emplace_back(a, b + 1);
        }
    }
    if (!any) return false;
    // Merging compares each piece with the last merged one only, which works because starts are
    // ascending.
    std::sort(out->begin(), out->end());
    constexpr int64_t kNear = 80;
    std::vector<Piece> merged;
    for (const Piece& p : *out) {
        // With 0-99 and 150-199, 150 <= 100 + 80 holds and the result is [0, 200), bytes 100 to
        // 149 included.
        if (!merged.empty() && p.first <= merged.back().second + kNear)
            merged.back().second = std::max(merged.back().second, p.second);
        else
            merged.push_back(p);
    }
    *out = std::move(merged);
    return true;
}

RequestHead ParseRequestHead(const std::string& head) {
    RequestHead r;
    std::vector<std::string> lines;
    {
        size_t from = 0;
        // A head that ends in a line feed yields one more empty line here, which the header loop
        // counts as bad.
        while (from <= head.size()) {
            size_t to = head.find('\n', from);
            if (to == std::string::npos) to = head.size();
            std::string line = head.substr(from, to - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            from = to + 1;
        }
    }
    // Blank lines before the request line are allowed.
    size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    if (first >= lines.size()) return r;
    const std::string& requestLine = lines[first];
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    // Exactly two spaces are accepted.
    if (sp2 == std::string::npos || requestLine.find(' ', sp2 + 1) != std::string::npos) return r;
    const std::string method = requestLine.substr(0, sp1);
    std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = requestLine.substr(sp2 + 1);
    if (method.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0")) return r;
    bool body = false, badHeader = false;
    for (size_t i = first + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t colon = line.find(':');
        // An indented continuation line is refused, not joined to the header before it.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string::npos || colon == 0) {
            badHeader = true;
            continue;
        }
        const std::string name = Lower(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (name == "content-length") {
            int64_t length = 0;
            if (!Number(value, &length)) badHeader = true;
            else if (length > 0) body = true;
        } else if (name == "transfer-encoding") {
            body = true;
        } else if (name == "range") {
            ++r.rangeHeaders;
            r.range = value;
        }
    }
    // By now range and rangeHeaders may be filled although ok is false.
    if (badHeader) return r;
    // The address: its path, without a query; an absolute address's own
    // scheme and host are passed over.
    if (Lower(target.substr(0, 7)) == "http://") {
        const size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    target = target.substr(0, target.find_first_of("?#"));
    r.method = method;
    r.target = target;
    r.version = version;
    r.body = body;
    r.ok = true;
    return r;
}

}  // namespace velmora
