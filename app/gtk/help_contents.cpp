/*
 * Reads the help's contents list, turns its pages into plain text, matches that text against a
 * query, and picks the page that fits a screen title. ParseSitemap scans the list tag by tag. Page
 * text is made in two ways: one HelpPageText scans the HTML directly, while the other builds a
 * small tree first, because a translation needs whole sentences with their inline tags. Both
 * decode references through DecodeReference and fold runs of blanks into one. The functions keep
 * no state between calls.
 */
#include "app/gtk/help_contents.h"

#include "app/texts.h"

#include <cctype>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

namespace velmora {
namespace {

// Works byte by byte and keeps the length, so an index found in the lowered copy is good in the
// original too. The parsers below rely on this to search without regard to case and then cut from
// the original.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A single pass whose output is not read again: "&amp;lt;" becomes "&lt;", not "<". An ampersand
// that starts none of the listed entities is copied as it is.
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
    // The search runs in the lowered tag, so `name` must be given in lower case; the value is cut
    // from `tag` and keeps its own case.
    const std::string lower = Lower(tag);
    for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        // The name must follow a blank, so asking for "name" does not stop at "data-name=".
        if (at == 0 || !std::isspace(static_cast<unsigned char>(lower[at - 1]))) continue;
        size_t p = at + name.size();
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
        // A name with no equals sign after it may be a word inside another value, so the search
        // goes on.
        if (p >= tag.size() || tag[p] != '=') continue;
        ++p;
        while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
        if (p >= tag.size()) return {};
        char quote = tag[p];
        // A quoted value runs to the same kind of quote, or to the end of the tag if that is
        // missing. An unquoted one ends at a blank or at ">".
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

// An entry is gathered from the params between <object> and </object> and takes its depth from the
// lists open at that point: an object in the outermost <ul> has depth 0, one in a <ul> inside that
// has depth 1. Tags other than these are passed over.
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
        // The name must end at a blank, at ">" or at the end of the tag: "<ul>" and "<ul class=x>"
        // are lists, "<ulx>" is not.
        auto is = [&](const char* name) {
            size_t n = std::char_traits<char>::length(name);
            return lower.compare(0, n, name) == 0 &&
                   (lower.size() == n || std::isspace(static_cast<unsigned char>(lower[n])) || lower[n] == '>');
        };
        if (is("<ul")) {
            ++depth;
        } else if (is("</ul")) {
            // The floor of -1 keeps surplus closing tags from pushing later lists below depth 0.
            if (depth >= 0) --depth;
        } else if (is("<object")) {
            inEntry = Lower(Attribute(tag, "type")) == "text/sitemap";
            entry = HelpEntry{};
            entry.depth = depth < 0 ? 0 : depth;
        } else if (is("<param") && inEntry) {
            std::string name = Lower(Attribute(tag, "name"));
            // The first non-empty name is kept, whereas a later "local" replaces an earlier one.
            if (name == "name" && entry.name.empty()) entry.name = DecodeEntities(Attribute(tag, "value"));
            if (name == "local") entry.page = DecodeEntities(Attribute(tag, "value"));
        } else if (is("</object")) {
            // An entry without a name is dropped; one without a page is kept with `page` empty, as
            // a heading would be.
            if (inEntry && !entry.name.empty()) entries.push_back(entry);
            inEntry = false;
        }
        at = end;
    }
    return entries;
}

// Accepts only relative names with forward slashes. The colon test refuses URI schemes and drive
// letters, and ".." is refused only as a whole part: "a/../b.html" fails, "a..b.html" passes.
bool IsHelpPageName(const std::string& page) {
    if (page.empty() || page[0] == '/' || page.find('\\') != std::string::npos ||
        page.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        size_t slash = page.find('/', start);
        std::string part = page.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return false;
        // The last part has no slash after it, so this test comes after the ".." test; otherwise a
        // name ending in "/.." would pass.
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

namespace {

// Named references the help pages use, as UTF-8.
constexpr struct {
    const char* name;
    const char* text;
} kNamedEntities[] = {
    {"amp", "&"},      {"lt", "<"},        {"gt", ">"},        {"quot", "\""},       {"apos", "'"},
    {"nbsp", " "},     {"ndash", "\u2013"}, {"mdash", "\u2014"}, {"minus", "\u2212"}, {"middot", "\u00b7"},
    {"rsquo", "\u2019"}, {"lsquo", "\u2018"}, {"ldquo", "\u201c"}, {"rdquo", "\u201d"}, {"hellip", "\u2026"},
    {"larr", "\u2190"}, {"rarr", "\u2192"}, {"uarr", "\u2191"}, {"darr", "\u2193"}, {"times", "\u00d7"},
};

// Zero, surrogates and values above 0x10FFFF add nothing. The lead byte tells the length and each
// following byte carries six bits: 0x2013 gives E2 80 93.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes the reference at html[i] == '&' into `out`; returns the index after it.
size_t DecodeReference(const std::string& html, size_t i, std::string& out) {
    size_t semi = html.find(';', i);
    // The semicolon must come within ten bytes of the ampersand. Otherwise the ampersand is plain
    // text, and only it is consumed, so what follows is read normally.
    if (semi == std::string::npos || semi - i > 10) {
        out.push_back('&');
        return i + 1;
    }
    const std::string name = html.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string digits = name.substr(hex ? 2 : 1);
        char* end = nullptr;
        unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        // The digits must be used up to the last one, so "&#12x;" is not taken as a number. A
        // number that AppendUtf8 refuses is still consumed and leaves no text. One too large for
        // strtoul comes back as the largest value and is refused the same way.
        if (!digits.empty() && end && *end == '\0') {
            AppendUtf8(out, cp);
            return semi + 1;
        }
    }
    for (const auto& e : kNamedEntities)
        if (name == e.name) {
            out += e.text;
            return semi + 1;
        }
    out.push_back('&');
    return i + 1;
}

}  // namespace

std::string HelpPageText(const std::string& html) {
    std::string out;
    const std::string lower = Lower(html);
    size_t i = 0;
    // Text before <body> other than the title is not shown.
    const size_t bodyAt = lower.find("<body");
    const size_t titleAt = lower.find("<title>");
    // The title goes through this same function, on the shorter slice between its tags, so its
    // references and blanks are treated like the body's. The 7 is the length of "<title>".
    if (titleAt != std::string::npos && (bodyAt == std::string::npos || titleAt < bodyAt)) {
        size_t end = lower.find("</title>", titleAt);
        if (end != std::string::npos) out = HelpPageText(html.substr(titleAt + 7, end - titleAt - 7)) + " ";
    }
    if (bodyAt != std::string::npos) i = bodyAt;
    // True while the last character written is a blank; it carries over from tags to text, so a
    // blank on both sides of a tag still gives one space.
    bool blank = !out.empty();
    while (i < html.size()) {
        if (html.compare(i, 4, "<!--") == 0) {
            size_t end = html.find("-->", i + 4);
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        if (html[i] == '<') {
            for (const char* skipped : {"script", "style"}) {
                const std::string open = std::string("<") + skipped;
                if (lower.compare(i, open.size(), open) == 0) {
                    // Goes to the closing tag, which the code below then handles like any other
                    // tag, so the words before and after the skipped part stay apart.
                    size_t end = lower.find(std::string("</") + skipped, i);
                    i = end == std::string::npos ? html.size() : end;
                    break;
                }
            }
            size_t end = html.find('>', i);
            // Words run on across inline tags; other tags part them.
            size_t nameAt = i + 1 + (i + 1 < lower.size() && lower[i + 1] == '/');
            // The slash is already stepped over, so "<b>" and "</b>" both give the name "b".
            size_t nameEnd = nameAt;
            while (nameEnd < lower.size() && std::isalnum(static_cast<unsigned char>(lower[nameEnd]))) ++nameEnd;
            const std::string name = lower.substr(nameAt, nameEnd - nameAt);
            i = end == std::string::npos ? html.size() : end + 1;
            static const char* const kInline[] = {"a", "b", "i", "u", "em", "strong", "kbd", "code", "span", "small",
                                                  "sub", "sup", "tt", "var", "abbr", "mark"};
            // "ring<b>tone</b>" stays "ringtone", while "<td>a</td><td>b</td>" gives "a b".
            bool inlineTag = false;
            for (const char* t : kInline) inlineTag = inlineTag || name == t;
            if (inlineTag) continue;
            if (!blank) out.push_back(' ');
            blank = true;
            continue;
        }
        std::string piece;
        if (html[i] == '&')
            i = DecodeReference(html, i, piece);
        else
            piece.assign(1, html[i++]);
        // A decoded reference may be several bytes long, or empty when its number was refused, so
        // the piece is added byte by byte.
        for (char c : piece) {
            const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
            if (space && blank) continue;
            out.push_back(space ? ' ' : c);
            blank = space;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // A page that starts with a tag gets a leading space, as `blank` begins false when there is no
    // title; it is cut here.
    size_t first = out.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first);
}

namespace {

// A page as the browser builds it, as far as its texts go.
struct HtmlNode {
    std::string tag;  // "" for a text
    std::string text;
    bool keep = false;  // translate="no"
    std::vector<HtmlNode> children;
};

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// These elements have no closing tag, so ParseHtml must not leave them open, or what follows would
// become their children.
bool IsVoid(const std::string& tag) {
    return IsOneOf(tag, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
                         "track", "wbr", "param"});
}

// Decides two things: AllText puts no space after these elements, and SentenceKey lets them stand
// inside a sentence. The direct scan above has its own list, and the two are not the same.
bool IsInline(const std::string& tag) {
    return IsOneOf(tag, {"a", "abbr", "b", "cite", "code", "em", "i", "kbd", "mark", "q", "s", "samp", "small",
                         "span", "strong", "sub", "sup", "u", "var"});
}

// Decodes references as the browser does for the texts the help uses; a
// no-break space stays one (it is no blank to fold).
std::string DecodeText(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '&') {
            out.push_back(raw[i++]);
        } else if (raw.compare(i, 6, "&nbsp;") == 0) {
            // The table of named references turns "nbsp" into a plain space, so it is caught here
            // before DecodeReference can see it.
            out += "\xc2\xa0";
            i += 6;
        } else {
            i = DecodeReference(raw, i, out);
        }
    }
    return out;
}

// `open` holds the path from the root to the innermost open element, as pointers into the
// `children` vectors. They stay good because only the innermost element gains children: when its
// vector grows and moves its nodes, none of those nodes is still open. Adding a child to an outer
// element while an inner one is open would break this.
HtmlNode ParseHtml(const std::string& html) {
    HtmlNode root;
    std::vector<HtmlNode*> open{&root};
    const std::string lower = Lower(html);
    size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            size_t next = html.find('<', i);
            if (next == std::string::npos) next = html.size();
            HtmlNode text;
            text.text = DecodeText(html.substr(i, next - i));
            open.back()->children.push_back(std::move(text));
            i = next;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            size_t end = html.find("-->", i + 4);
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        size_t end = html.find('>', i);
        if (end == std::string::npos) break;
        const bool closing = html[i + 1] == '/';
        size_t nameAt = i + 1 + closing, nameEnd = nameAt;
        while (nameEnd < end && std::isalnum(static_cast<unsigned char>(lower[nameEnd]))) ++nameEnd;
        const std::string name = lower.substr(nameAt, nameEnd - nameAt);
        const std::string tag = html.substr(i, end - i + 1);
        i = end + 1;
        if (name.empty()) continue;  // <!DOCTYPE ...>, <?...>
        if (closing) {
            // Closes the nearest open element of that name along with everything inside it: in
            // "<p><b>x</p>" the "</p>" closes the b too. A closing tag that matches nothing is
            // ignored, and the root at index 0 is never closed.
            for (size_t k = open.size() - 1; k > 0; --k)
                if (open[k]->tag == name) {
                    open.resize(k);
                    break;
                }
            continue;
        }
        if (name == "script" || name == "style") {  // no text a reader sees
            // The closing tag is read next and ignored, as no script or style element was ever
            // opened.
            size_t close = lower.find("</" + name, i);
            i = close == std::string::npos ? html.size() : close;
            continue;
        }
        HtmlNode element;
        element.tag = name;
        element.keep = Lower(Attribute(tag, "translate")) == "no";
        open.back()->children.push_back(std::move(element));
        // The pointer is taken after the push, since the push may move the nodes. A tag ending in
        // "/>" is not opened either.
        if (!IsVoid(name) && tag[tag.size() - 2] != '/') open.push_back(&open.back()->children.back());
    }
    return root;
}

// No blank is written at the start, a run gives one space, and a trailing one is removed: " a \n b
// " becomes "a b". The bytes of a no-break space are kept.
std::string Fold(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool TextOnly(const HtmlNode& n) {
    for (const auto& c : n.children)
        if (!c.tag.empty()) return false;
    return true;
}

// Texts join directly across inline elements, and other elements are followed by a space so that
// their words do not run together.
std::string AllText(const HtmlNode& n) {
    if (n.tag.empty()) return n.text;
    std::string out;
    for (const auto& c : n.children) out += AllText(c) + (c.tag.empty() || IsInline(c.tag) ? "" : " ");
    return out;
}

// The paragraph's text with its inline elements' bare tags, when it is one
// text; "" when it is not.
std::string SentenceKey(const HtmlNode& n) {
    bool text = false, element = false;
    for (const auto& c : n.children) {
        if (c.tag.empty()) {
            text = text || !Fold(c.text).empty();
        } else {
            // A block inside, or an inline element with elements of its own, means this is not one
            // sentence; TranslatedText then goes through the children one by one.
            if (c.tag != "br" && (!IsInline(c.tag) || !TextOnly(c))) return {};
            element = true;
        }
    }
    // Plain text alone needs no key with tags, and elements alone are separate items, so both are
    // left to the piecewise way.
    if (!text || !element) return {};
    // Attributes are left out: a paragraph "Press <kbd class=k>Esc</kbd> now" gives the key "Press
    // <kbd>Esc</kbd> now". The translator function is handed exactly this string, so a change in
    // how it is built changes what must be looked up.
    std::string key;
    for (const auto& c : n.children)
        key += c.tag.empty() ? c.text : c.tag == "br" ? "<br>" : "<" + c.tag + ">" + AllText(c) + "</" + c.tag + ">";
    return Fold(key);
}

// Brings a translated sentence back to plain text. A <br> becomes a space, other tags vanish
// without one, and a "<" with no ">" after it is kept with the rest of the text.
std::string WithoutTags(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') {
            out.push_back(text[i]);
            continue;
        }
        size_t end = text.find('>', i);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        if (text.compare(i, 3, "<br") == 0) out.push_back(' ');
        i = end;
    }
    return out;
}

void TranslatedText(const HtmlNode& n, const std::function<std::string(const std::string&)>& translate,
                    std::string& out) {
    // This test comes first, so nothing below a kept element reaches `translate`.
    if (n.keep) {
        out += " " + AllText(n) + " ";
        return;
    }
    if (const std::string key = SentenceKey(n); !key.empty()) {
        out += " " + WithoutTags(translate(key)) + " ";
        return;
    }
    for (const auto& c : n.children) {
        if (!c.tag.empty()) {
            TranslatedText(c, translate, out);
        } else if (const std::string key = Fold(c.text); !key.empty()) {
            // The spaces round each piece keep neighbouring texts apart; the doubled ones are
            // folded by HelpPageText at the end.
            out += " " + translate(key) + " ";
        }
    }
}

}  // namespace

std::string HelpPageText(const std::string& html, const std::function<std::string(const std::string&)>& translate) {
    std::string out;
    TranslatedText(ParseHtml(html), translate, out);
    return Fold(out);
}

// Each word of the query must occur somewhere in the text, in any order and also inside longer
// words: "tone cd" matches "Copy a CD to a ringtone". A query that is empty or blank matches
// nothing.
bool HelpTextMatches(const std::string& text, const std::string& query) {
    const std::string hay = Lower(text);
    const std::string needles = Lower(query);
    bool any = false;
    for (size_t at = 0; at < needles.size();) {
        size_t start = needles.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        size_t end = needles.find_first_of(" \t", start);
        if (end == std::string::npos) end = needles.size();
        if (hay.find(needles.substr(start, end - start)) == std::string::npos) return false;
        any = true;
        at = end;
    }
    return any;
}

// "Velmora - Preparing your song" gives song.html. A title without the prefix or with an unlisted
// heading, and an empty title as well, gives index.html.
std::string HelpPageForScreen(const std::string& title) {
    static const struct {
        const char* screen;  // the screen's heading, after "Velmora - "
        const char* page;
    } kScreens[] = {
        {N_("Turn your music into a ringtone"), "song.html"},
        {N_("Preparing your song"), "song.html"},
        {N_("Copy a track from an audio CD"), "cd.html"},
        {N_("Choose the part for your ringtone"), "part.html"},
        {N_("Making your ringtone"), "ringtone.html"},
        {N_("Your ringtone is ready"), "ringtone.html"},
    };
    // The page names its screen in the person's language, from the same
    // catalog; the English names stay good too.
    const auto names = [&title](const char* screen, size_t at) {
        // The table only marks its headings for the catalog, so the translation is looked up here,
        // at each call. The heading must end the title or be followed by " - ", which is the 3
        // added to the length; a longer heading that merely begins the same way does not match.
        for (const char* name : {screen, static_cast<const char*>(_(screen))})
            if (title.compare(at, std::string::npos, name, 0, std::string::npos) == 0 ||
                title.compare(at, std::strlen(name) + 3, std::string(name) + " - ") == 0)
                return true;
        return false;
    };
    const std::string prefix = "Velmora - ";
    // The prefix is checked first, which also ensures that the title is long enough for `names` to
    // compare from that offset.
    if (title.compare(0, prefix.size(), prefix) == 0)
        for (const auto& s : kScreens)
            if (names(s.screen, prefix.size())) return s.page;
    return "index.html";
}

}  // namespace velmora
