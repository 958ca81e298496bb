#pragma once
// The help's table of contents (toc.hhc) and index (index.hhk): the sitemap
// lists the help compiler reads, each an HTML list of entries with a name
// and a page, nested by <UL>.  Read here for the program's own help window.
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

}  // namespace velmora
