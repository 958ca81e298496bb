#include "app/gtk/help_contents.h"

#include <cctype>

namespace velmora {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string DecodeEntities(const std::string& s) {
    static const struct { const char* entity; char c; } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&')
            for (const auto& e : kEntities) {
                std::string_view name(e.entity);
                if (s.compare(i, name.size(), name) == 0) {
                    out.push_back(e.c);
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        if (!replaced) out.push_back(s[i++]);
    }
    return out;
}

// The value of attribute `name` in the tag text `tag` ("<param name=...>").
std::string Attribute(const std::string& tag, const std::string& name) {
    const std::string lower = Lower(tag);
    for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        if (at == 0 || !std::isspace(static_cast<unsigned char>(lower[at - 1]))) continue;
        size_t p = at + name.size();
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
        if (p >= tag.size() || tag[p] != '=') continue;
        ++p;
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
        if (p >= tag.size()) return {};
        char quote = tag[p];
        if (quote == '"' || quote == '\'') {
            size_t end = tag.find(quote, p + 1);
            return tag.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        }
        size_t end = p;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
        return tag.substr(p, end - p);
    }
    return {};
}

}  // namespace

std::vector<HelpEntry> ParseSitemap(const std::string& html) {
    std::vector<HelpEntry> entries;
    int depth = -1;  // the first <UL> opens depth 0
    bool inEntry = false;
    HelpEntry entry;
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        size_t end = html.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = html.substr(at, end - at + 1);
        const std::string lower = Lower(tag);
        auto is = [&](const char* name) {
            size_t n = std::char_traits<char>::length(name);
            return lower.compare(0, n, name) == 0 &&
                   (lower.size() == n || std::isspace(static_cast<unsigned char>(lower[n])) || lower[n] == '>');
        };
        if (is("<ul")) {
            ++depth;
        } else if (is("</ul")) {
            if (depth >= 0) --depth;
        } else if (is("<object")) {
            inEntry = Lower(Attribute(tag, "type")) == "text/sitemap";
            entry = HelpEntry{};
            entry.depth = depth < 0 ? 0 : depth;
        } else if (is("<param") && inEntry) {
            std::string name = Lower(Attribute(tag, "name"));
            if (name == "name" && entry.name.empty()) entry.name = DecodeEntities(Attribute(tag, "value"));
            if (name == "local") entry.page = DecodeEntities(Attribute(tag, "value"));
        } else if (is("</object")) {
            if (inEntry && !entry.name.empty()) entries.push_back(entry);
            inEntry = false;
        }
        at = end;
    }
    return entries;
}

bool IsHelpPageName(const std::string& page) {
    if (page.empty() || page[0] == '/' || page.find('\\') != std::string::npos ||
        page.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        size_t slash = page.find('/', start);
        std::string part = page.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace velmora
