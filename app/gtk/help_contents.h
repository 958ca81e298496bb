#pragma once
// The help's table of contents (toc.hhc) and index (index.hhk): the sitemap
// lists the help compiler reads, each an HTML list of entries with a name
// and a page, nested by <UL>.  Read here for the program's own help window.
#include <functional>
#include <string>
#include <vector>

namespace velmora {

struct HelpEntry {
    std::string name;   // as shown
    std::string page;   // relative to the help folder, e.g. "song.html"
    int depth = 0;      // 0 for the outermost list
    bool operator==(const HelpEntry&) const = default;
};

// The entries in document order.  Entries without a name are left out;
// entity references in names (&amp; &lt; &gt; &quot; &#39;) are decoded.
std::vector<HelpEntry> ParseSitemap(const std::string& html);

// Whether `page` names a file inside the help folder: relative, without
// "..", a scheme or a backslash.
bool IsHelpPageName(const std::string& page);

// The words a reader sees on a help page: the text of its title and body
// without tags, comments, scripts or styles, entity references decoded
// (named ones of the help's own and numeric ones), blanks collapsed.
std::string HelpPageText(const std::string& html);

// The same words in the person's language: each text of the page as the
// pages' translator finds it (a text node with its blanks folded, or a
// paragraph broken only by inline elements written with their bare tags:
// "Press <b>Play</b> to hear it") is handed to `translate`, and what it
// gives back is read without its tags.  Elements marked translate="no"
// keep their words.
std::string HelpPageText(const std::string& html, const std::function<std::string(const std::string&)>& translate);

// Whether every word of `query` (blank-separated, any case) is in `text`;
// an empty query matches nothing.
bool HelpTextMatches(const std::string& text, const std::string& query);

// The help page about the start page's screen whose document title is
// `title` ("Velmora - Choose the part for your ringtone - ..."): the page
// the help opens on with F1; the help's first page for any other title.
std::string HelpPageForScreen(const std::string& title);

}  // namespace velmora
