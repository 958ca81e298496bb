// The web-view host rules that need no display: the key filter, the
// message-box styles, the chooser's patterns and the popup menu.
#include <gtest/gtest.h>
#include <map>
#include <set>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/gtk/bounds.h"
#include "app/gtk/file_patterns.h"
#include "app/gtk/help_contents.h"
#include "app/gtk/key_filter.h"
#include "app/gtk/message_box_style.h"
#include "app/gtk/popup_menu.h"
#include "app/velmora_dlg.h"
#include "tests/support/fake_host.h"
#include "tests/support/recording_dlg.h"
#include "tests/support/scoped_env.h"

namespace velmora {
namespace {

// Builds a key press. The four flags go by position, so a call that wants alt must spell out ctrl
// and shift first, and editable stays at its default until a test sets it. With shift held, the
// letter rows pass the capital, as in Down('C', true, true), so the filter has to handle both
// cases of a letter.
KeyEvent Down(uint32_t k, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyEvent{true, k, ctrl, shift, alt};
}
KeyEvent Up(uint32_t k, bool ctrl = false) { return KeyEvent{false, k, ctrl, false, false}; }

TEST(KeyFilter, Table) {
    // The first member says whether the key is kept from the page, the second whether help opens.
    // F1 sets only the second, so the page still receives that key.
    const KeyVerdict pass{false, false}, consume{true, false}, helpPass{false, true};
    struct {
        const char* what;
        KeyEvent key;
        KeyVerdict verdict;
    } cases[] = {
        // Copy, paste and delete reach the page.
        {"Ctrl+C", Down('c', true), pass},
        {"Ctrl+V", Down('v', true), pass},
        {"Ctrl+Shift+C", Down('C', true, true), pass},
        {"Ctrl+Shift+V", Down('V', true, true), pass},
        {"Delete", Down(keys::Delete), pass},
        {"keypad Delete", Down(keys::KP_Delete), pass},
        {"Ctrl+Delete", Down(keys::Delete, true), pass},
        // F1 opens the help file and is then an ordinary key.
        {"F1", Down(keys::F1), helpPass},
        {"Shift+F1", Down(keys::F1, false, true), helpPass},
        {"F1 released", Up(keys::F1), pass},
        // The browser's own commands are swallowed.
        {"F5", Down(keys::F5), consume},
        {"Ctrl+F5", Down(keys::F5, true), consume},
        {"Ctrl+R", Down('r', true), consume},
        {"Ctrl+O", Down('o', true), consume},
        {"Ctrl+P", Down('p', true), consume},
        {"Ctrl+N", Down('n', true), consume},
        {"Ctrl+Shift+N", Down('N', true, true), consume},
        {"Ctrl+A", Down('a', true), consume},
        {"Ctrl+X", Down('x', true), consume},
        {"Ctrl+Z (the page's own undo)", Down('z', true), pass},
        {"Ctrl+Y", Down('y', true), consume},
        {"Ctrl+F", Down('f', true), consume},
        {"Ctrl+S", Down('s', true), consume},
        {"Ctrl+W", Down('w', true), consume},
        {"Ctrl+L", Down('l', true), consume},
        {"Ctrl+plus", Down('+', true), consume},
        {"Ctrl+minus", Down('-', true), consume},
        {"Ctrl+0", Down('0', true), consume},
        {"Shift+Delete (cut)", Down(keys::Delete, false, true), consume},
        {"Ctrl+Insert (copy)", Down(keys::Insert, true), consume},
        {"Shift+Insert (paste)", Down(keys::Insert, false, true), consume},
        {"Alt+Left (back)", Down(keys::Left, false, false, true), consume},
        {"Alt+Right (forward)", Down(keys::Right, false, false, true), consume},
        {"Alt+Home", Down(keys::Home, false, false, true), consume},
        {"F3", Down(keys::F3), consume},
        {"F7 (caret browsing)", Down(keys::F7), consume},
        {"F11", Down(keys::F11), consume},
        {"F12", Down(keys::F12), consume},
        {"Back key", Down(keys::Back), consume},
        {"Reload key", Down(keys::Refresh), consume},
        // Ordinary typing and navigation reach the page.
        {"letter", Down('a'), pass},
        {"capital", Down('A', false, true), pass},
        {"digit", Down('7'), pass},
        {"space", Down(' '), pass},
        {"Return", Down(keys::Return), pass},
        {"Escape", Down(keys::Escape), pass},
        {"Tab", Down(keys::Tab), pass},
        {"BackSpace", Down(keys::BackSpace), pass},
        {"arrows", Down(keys::Left), pass},
        {"Shift+Right", Down(keys::Right, false, true), pass},
        {"Ctrl+Left", Down(keys::Left, true), pass},
        {"Home", Down(keys::Home), pass},
        {"Page Down", Down(keys::PageDown), pass},
        {"Alt+letter (access key)", Down('s', false, false, true), pass},
        {"Ctrl+Alt+O", Down('o', true, false, true), pass},
        {"non-Latin letter", Down(0x6c1), pass},
        // Releases of swallowed keys carry no command.
        {"F5 released", Up(keys::F5), pass},
        {"Ctrl+O released", Up('o', true), pass},
    };
    // One loop runs the whole table, so the row's name is streamed into the message to tell which
    // key failed.
    for (const auto& c : cases) EXPECT_EQ(FilterKey(c.key), c.verdict) << c.what;
}

// In an editable field the editing keys reach it; outside one, and for the
// browser's other commands inside one, the table above holds.
TEST(KeyFilter, EditingKeysInAField) {
    const KeyVerdict pass{false, false}, consume{true, false};
    // A third member names the edit the host itself has to carry out. The key is swallowed along
    // with it, so the page does not handle the same stroke a second time. Verdicts written with
    // two members leave it at its default.
    const KeyVerdict undo{true, false, EditCommand::Undo}, redo{true, false, EditCommand::Redo};
    // Takes the event by value, so the table's row stays as it was and can be asked again below as
    // a key outside a field.
    auto inField = [](KeyEvent e) { e.editable = true; return e; };
    struct {
        const char* what;
        KeyEvent key;
        // The two columns differ in both directions: Ctrl+A is swallowed elsewhere but passes in a
        // field, while Ctrl+Z passes elsewhere and is swallowed in a field. The release of Ctrl+Z
        // in a field is swallowed as well but carries no command, so one stroke gives one undo.
        KeyVerdict inField, elsewhere;
    } cases[] = {
        {"Ctrl+A", Down('a', true), pass, consume},
        {"Ctrl+X", Down('x', true), pass, consume},
        {"Ctrl+Z", Down('z', true), undo, pass},
        {"Ctrl+Shift+Z (redo)", Down('Z', true, true), redo, pass},
        {"Ctrl+Z released", Up('z', true), consume, pass},
        {"Ctrl+C", Down('c', true), pass, pass},
        {"Ctrl+V", Down('v', true), pass, pass},
        {"Shift+Delete", Down(keys::Delete, false, true), pass, consume},
        {"Shift+KP_Delete", Down(keys::KP_Delete, false, true), pass, consume},
        {"Shift+Insert", Down(keys::Insert, false, true), pass, consume},
        {"Ctrl+Insert", Down(keys::Insert, true), pass, consume},
        {"Ctrl+BackSpace", Down(keys::BackSpace, true), pass, pass},
        {"Ctrl+R", Down('r', true), consume, consume},
        {"Ctrl+P", Down('p', true), consume, consume},
        {"Ctrl+F", Down('f', true), consume, consume},
        {"F5", Down(keys::F5), consume, consume},
        {"Alt+Left", Down(keys::Left, false, false, true), consume, consume},
        {"Ctrl+Alt+A", Down('a', true, false, true), pass, pass},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterKey(inField(c.key)), c.inField) << c.what << " in a field";
        EXPECT_EQ(FilterKey(c.key), c.elsewhere) << c.what << " elsewhere";
    }
    // Editing does not change F1: help opens and the key goes on to the page.
    EXPECT_EQ(FilterKey(inField(Down(keys::F1))), (KeyVerdict{false, true}));
}

// The style is read by hexadecimal digits: the lowest picks the button set, the next the icon, the
// third the default button. So 0x223 is set 3 with buttons 6, 7 and 2, icon digit 2 for the
// question mark, and default digit 2, counted from zero, which lands on the third button, id 2.
TEST(MessageBoxStyle, ButtonsIconsDefaultsAndClosing) {
    struct {
        int style;
        std::vector<int> ids;
        MessageIcon icon;
        int defaultId;
        // What closing the box without a button answers: 2 if the set has that button, the sole
        // button's id if there is just one, otherwise 0. Set 4 offers 6 and 7, so closing it
        // yields 0.
        int closeId;
    } cases[] = {
        {0x0, {1}, MessageIcon::None, 1, 1},
        {0x1, {1, 2}, MessageIcon::None, 1, 2},
        {0x2, {3, 4, 5}, MessageIcon::None, 3, 0},
        {0x3, {6, 7, 2}, MessageIcon::None, 6, 2},
        {0x4, {6, 7}, MessageIcon::None, 6, 0},
        {0x5, {4, 2}, MessageIcon::None, 4, 2},
        {0x6, {2, 10, 11}, MessageIcon::None, 2, 2},
        {0x10, {1}, MessageIcon::Error, 1, 1},
        {0x24, {6, 7}, MessageIcon::Question, 6, 0},
        {0x31, {1, 2}, MessageIcon::Warning, 1, 2},
        {0x40, {1}, MessageIcon::Information, 1, 1},
        {0x50, {1}, MessageIcon::None, 1, 1},
        {0x104, {6, 7}, MessageIcon::None, 7, 0},       // second button
        {0x223, {6, 7, 2}, MessageIcon::Question, 2, 2}, // third button
        {0x204, {6, 7}, MessageIcon::None, 6, 0},       // no third: the first
        {0x301, {1, 2}, MessageIcon::None, 1, 2},       // no fourth: the first
        {0x4000, {1}, MessageIcon::None, 1, 1},         // the help bit adds nothing
    };
    for (const auto& c : cases) {
        MessageBoxLayout layout = DescribeMessageBox(c.style);
        // An invalid layout has nothing worth comparing, so the test stops here instead of adding
        // four misleading failures for the row.
        ASSERT_TRUE(layout.valid) << c.style;
        // The ids are compared as a sequence, so the order of the buttons counts as well as which
        // ones are there.
        std::vector<int> ids;
        for (const auto& b : layout.buttons) ids.push_back(b.id);
        EXPECT_EQ(ids, c.ids) << c.style;
        EXPECT_EQ(layout.icon, c.icon) << c.style;
        EXPECT_EQ(layout.defaultId, c.defaultId) << c.style;
        EXPECT_EQ(layout.closeId, c.closeId) << c.style;
    }
    // Button sets above 6 are refused, and 0x27 shows that a known icon does not rescue one. An
    // unknown icon is milder: 0x50 in the table is still valid and just has no icon.
    for (int bad : {0x7, 0xF, 0x27}) EXPECT_FALSE(DescribeMessageBox(bad).valid) << bad;
}

TEST(FilePatterns, SplitAndIgnoreCase) {
    EXPECT_EQ(SplitPatterns("*.aac;*.m4a;*.mp4"), (std::vector<std::string>{"*.aac", "*.m4a", "*.mp4"}));
    EXPECT_EQ(SplitPatterns("*.mp3"), (std::vector<std::string>{"*.mp3"}));
    // Empty pieces from leading, doubled or trailing semicolons are dropped, so no empty pattern
    // reaches the chooser.
    EXPECT_EQ(SplitPatterns(";;*.ogg;"), (std::vector<std::string>{"*.ogg"}));
    // Each letter becomes a bracket pair, lower case first, while the star, the dot and digits
    // stay as they are. The "3" of mp3 therefore stands bare, and the pattern matches song.MP3 as
    // well as song.mp3.
    EXPECT_EQ(CaseInsensitivePattern("*.mp3"), "*.[mM][pP]3");
    EXPECT_EQ(CaseInsensitivePattern("*.WAV"), "*.[wW][aA][vV]");
    EXPECT_EQ(CaseInsensitivePattern("*.m4a"), "*.[mM]4[aA]");
}

TEST(PopupMenu, LabelsAndOrder) {
    // An assertion, because entries up to index 7 are read below and a shorter table would be read
    // past its end.
    ASSERT_EQ(std::size(kPopupMenu), 8u);
    // The menu labels mark their access key with an ampersand, GTK with an underscore, so the one
    // is turned into the other.
    EXPECT_EQ(MnemonicLabel(kPopupMenu[0].label), "_Go to Homepage");
    // An entry without a label is a separator. There are two, at 1 and 6, which leaves six
    // commands for the next test.
    EXPECT_EQ(kPopupMenu[1].label, nullptr);
    EXPECT_EQ(kPopupMenu[6].label, nullptr);
    EXPECT_EQ(MnemonicLabel(kPopupMenu[7].label), "_About Velmora");
    EXPECT_EQ(MnemonicLabel("How to use the application"), "How to use the application");
    // An underscore of the text is doubled, or GTK would take it for an access key, and a doubled
    // ampersand becomes one literal ampersand.
    EXPECT_EQ(MnemonicLabel("a_b && c"), "a__b & c");
}

TEST(PopupMenu, CommandsReachTheirHandlers) {
    testing::ScratchSettings settings;
    {
        // The inner block destroys the dialog while the scratch settings around it still exist.
        testing::RecordingDlg dlg("/opt/velmora");
        std::vector<std::string> expected;
        for (const auto& e : kPopupMenu) {
            if (!e.label) continue;
            EXPECT_TRUE(RunMenuCommand(dlg, e.command)) << e.label;
        }
        // The recorded calls follow the order of the menu, so a command wired to the wrong handler
        // shows up here even though RunMenuCommand returned true for it.
        EXPECT_EQ(dlg.calls, (std::vector<std::string>{"NavigateURL(homepage)", "ShowCompatibility()", "ShowUsage()",
                                                       "ShowContact()", "ShowTipOfTheDay()", "ShowAboutBox()"}));
        // A command that belongs to no handler is answered with false.
        EXPECT_FALSE(RunMenuCommand(dlg, 16));
        EXPECT_FALSE(RunMenuCommand(dlg, 32774));
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(DialogBounds, SizesFitTheScreenAtBothEnds) {
    // The largest size left for a dialog is the screen less the frame: 1280 - 10 = 1270 wide and
    // 800 - 40 = 760 high.
    const WindowSize screen{1280, 800}, frame{10, 40};
    struct {
        // Wider than 32 bits, because the requested size may lie outside that range: INT32_MAX + 9
        // must be clamped before it is narrowed, or it would wrap to a negative width.
        int64_t w, h;
        WindowSize expected;
    } cases[] = {
        {500, 300, {500, 300}},
        {100000, 100000, {1270, 760}},          // the screen less the frame
        {INT32_MAX, INT32_MAX, {1270, 760}},
        {int64_t{INT32_MAX} + 9, int64_t{INT32_MIN} - 37, {1270, kMinDialogSide}},
        {0, -5, {kMinDialogSide, kMinDialogSide}},
        {INT32_MIN, INT32_MIN, {kMinDialogSide, kMinDialogSide}},
        {1270, 760, {1270, 760}},
        {1271, 761, {1270, 760}},
    };
    for (const auto& c : cases) EXPECT_EQ(ClampDialogSize(c.w, c.h, screen, frame), c.expected) << c.w << "x" << c.h;
    // A screen of unknown size bounds nothing but the minimum; a screen
    // smaller than the frame still leaves the minimum.
    EXPECT_EQ(ClampDialogSize(5000, 7, {}, frame), (WindowSize{5000, kMinDialogSide}));
    // Here the room left is 20 - 10 = 10 by 20 - 40 = -20, so the upper bound falls below the
    // minimum. The minimum has to win, which rules out a plain clamp that expects its bounds in
    // order.
    EXPECT_EQ(ClampDialogSize(5000, 5000, {20, 20}, frame), (WindowSize{kMinDialogSide, kMinDialogSide}));
}

TEST(MessageText, BoundedAndAlwaysShowable) {
    EXPECT_EQ(BoundMessageText("Hello"), "Hello");
    EXPECT_EQ(BoundMessageText(""), "");
    // The byte e9 opens a longer UTF-8 sequence that the following space breaks off, so it alone
    // is replaced. The pair c3 a9 is well formed and stays.
    EXPECT_EQ(BoundMessageText("caf\xe9 \xc3\xa9"), "caf? \xc3\xa9");  // stray bytes shown as '?'
    const std::string ellipsis = "\xE2\x80\xA6";
    // 1 MB of text: the first kMaxMessageChars characters and the mark.
    std::string huge(1 << 20, 'x');
    EXPECT_EQ(BoundMessageText(huge), std::string(kMaxMessageChars, 'x') + ellipsis);
    // A text of exactly the limit is whole and gets no mark.
    EXPECT_EQ(BoundMessageText(std::string(kMaxMessageChars, 'y')), std::string(kMaxMessageChars, 'y'));
    // Multi-byte characters are counted as characters and never cut inside.
    std::string wide;
    // Each of these characters takes three bytes, so a limit counted in bytes would stop at a
    // third of the text.
    for (size_t i = 0; i < kMaxMessageChars + 5; ++i) wide += "\xe4\xb8\xad";
    std::string cut = BoundMessageText(wide);
    EXPECT_EQ(cut, wide.substr(0, kMaxMessageChars * 3) + ellipsis);
    // Lines: at most kMaxMessageLines.
    std::string lines;
    for (size_t i = 0; i < kMaxMessageLines + 10; ++i) lines += "line\n";
    std::string shown = BoundMessageText(lines);
    // The last line shown ends in the mark and not in a line break, so a full set of lines has one
    // break fewer than lines.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), static_cast<long>(kMaxMessageLines - 1));
    EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
}

TEST(HelpContents, SitemapEntriesWithTheirDepth) {
    // The markup varies on purpose: upper and lower case tags, single, double and missing quotes,
    // and an entity in a name. The first object has another type and the last has no name, so
    // neither may give an entry.
    const std::string toc = R"(<HTML><BODY>
<OBJECT type="text/site properties"><param name="Window Styles" value="0x800025"></OBJECT>
<UL>
  <LI> <OBJECT type="text/sitemap"><param name="Name" value="Velmora Help"><param name="Local" value="index.html"></OBJECT>
  <UL>
    <LI> <object TYPE='text/sitemap'><PARAM NAME=name VALUE="Songs &amp; CDs"><param name="Local" value="song.html#top"></object>
  </UL>
  <LI> <OBJECT type="text/sitemap"><param name="Name" value="Keys"><param name="Local" value="keyboard.html"></OBJECT>
  <LI> <OBJECT type="text/sitemap"><param name="Local" value="nameless.html"></OBJECT>
</UL></BODY></HTML>)";
    // Depth counts the lists around an item, starting at 0 for the outermost. "Songs & CDs" sits
    // in a second list and gets 1, and "Keys" is back at 0 once that list has closed.
    std::vector<HelpEntry> expected{{"Velmora Help", "index.html", 0},
                                    {"Songs & CDs", "song.html#top", 1},
                                    {"Keys", "keyboard.html", 0}};
    EXPECT_EQ(ParseSitemap(toc), expected);
    EXPECT_TRUE(ParseSitemap("").empty());
    // Input that ends inside a quoted value gives no entry, not a half-read name.
    EXPECT_TRUE(ParseSitemap("<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"cut").empty());
}

TEST(HelpContents, ShippedContentsAndIndexNameRealPages) {
    const std::filesystem::path help = std::filesystem::path(VELMORA_SOURCE_DIR) / "res/help";
    for (const char* list : {"toc.hhc", "index.hhk"}) {
        std::ifstream in(help / list);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto entries = ParseSitemap(text);
        // A list that could not be opened reads as empty text and has no entries, so this also
        // catches a missing file.
        EXPECT_GT(entries.size(), 5u) << list;
        for (const HelpEntry& e : entries) {
            EXPECT_TRUE(IsHelpPageName(e.page)) << list << ": " << e.page;
            // The fragment is cut off before looking on disk: song.html#top is checked as
            // song.html. Without a '#', find returns npos and substr keeps the whole name.
            EXPECT_TRUE(std::filesystem::exists(help / e.page.substr(0, e.page.find('#')))) << list << ": " << e.page;
        }
    }
    // Page names must be relative and stay below the help folder, so absolute paths, parent steps,
    // schemes, backslashes and the empty name are refused. A subfolder with a fragment is accepted
    // below.
    for (const char* bad : {"", "/etc/passwd", "../secret.html", "a/../../b.html", "http://x/y.html",
                            "file:///etc", "a\\b.html"})
        EXPECT_FALSE(IsHelpPageName(bad)) << bad;
    EXPECT_TRUE(IsHelpPageName("sub/page.html#x"));
}

// The help's search reads what a reader sees; F1 picks the page of the
// start page's screen; the part page names every control of that screen.
TEST(HelpContents, PageTextSearchAndScreenPages) {
    const std::string page =
        "<html><head><title>Fades &amp; zoom</title><style>p { color: red }</style></head><body>"
        "<h1>A&nbsp;b</h1><!-- hidden words --><script>var hidden = 1;</script>"
        "<p>Fade&#32;in\n   &rarr; <b>out</b>&#x21;</p></body></html>";
    // The title counts as text; style, script and comments do not. Blocks are set apart by one
    // space and runs of white space shrink to one, but an inline tag adds none, so "out" and the
    // decoded "!" stay joined.
    EXPECT_EQ(HelpPageText(page), "Fades & zoom A b Fade in \u2192 out!");
    struct {
        const char* query;
        bool found;
    } queries[] = {{"fade", true}, {"FADE IN", true}, {"zoom out", true}, {"hidden", false},
                   {"color", false}, {"fadeout", false}, {"", false}, {"  ", false}};
    // Case is ignored and each word of the query is looked for on its own, so "zoom out" matches
    // words from the title and the last paragraph. "fadeout" fails because nothing joins words
    // across a space, and a query without words matches nothing.
    for (const auto& q : queries) EXPECT_EQ(HelpTextMatches(HelpPageText(page), q.query), q.found) << q.query;

    struct {
        const char* title;
        const char* page;
    } screens[] = {{"Velmora - Choose the part for your ringtone", "part.html"},
                   {"Velmora - Choose the part for your ringtone - The ringtone lasts at most 40 s", "part.html"},
                   {"Velmora - Preparing your song - Reading the song", "song.html"},
                   {"Velmora - Turn your music into a ringtone", "song.html"},
                   {"Velmora - Copy a track from an audio CD", "cd.html"},
                   {"Velmora - Your ringtone is ready", "ringtone.html"},
                   {"Velmora - Choose the part for your ringtones", "index.html"},
                   {"Velmora", "index.html"}, {"", "index.html"}};
    // The screen's sentence may be followed by " - " and a detail, but a longer word does not
    // count: "ringtones" falls back to index.html although it begins with the sentence of the part
    // page.
    for (const auto& s : screens) EXPECT_EQ(HelpPageForScreen(s.title), s.page) << s.title;

    std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "res/help/part.html");
    const std::string part = HelpPageText(std::string((std::istreambuf_iterator<char>(in)), {}));
    for (const char* control : {"zoom", "ruler", "Fit", "Go to", "Fade in", "Fade out", "Loop", "Last 3 s",
                                "From here", "Start", "End", "Length", "Shift", "Ctrl Z", "Space", "Esc"})
        EXPECT_TRUE(HelpTextMatches(part, control)) << control;
}

// In another language the search reads the page as its translator shows
// it: each text by the key the pages' translator uses, a paragraph with
// inline elements as one text, names marked translate="no" as they are.
TEST(HelpContents, PageTextInTheReadersLanguage) {
    const std::string page =
        "<!DOCTYPE html><html><head><title>Fades</title><script>_('Hidden')</script></head><body>"
        "<h1>Fade\n  in&nbsp;out</h1><p>Press <b>Play</b>, then <kbd translate=\"no\">Esc</kbd>.</p>"
        "<ul><li><a href=\"x.html\">Loop</a> &ldquo;again&rdquo;</li></ul>"
        "<p translate=\"no\">Velmora Help</p><td><kbd translate=\"no\">Space</kbd></td><p>Untranslated</p></body></html>";
    std::vector<std::string> asked;
    // The keys show how a lookup text is formed: the line break and its indent become one space, a
    // no-break space stays, entities are decoded, and inline tags are kept without their
    // attributes, so the link is asked for as a bare <a>.
    const std::map<std::string, std::string> german = {
        {"Fades", "Blenden"},
        {"Fade in\u00a0out", "Ein\u00a0aus"},
        {"Press <b>Play</b>, then <kbd>Esc</kbd>.", "Dr\u00fccken Sie <b>Abspielen</b>, dann <kbd>Esc</kbd>."},
        {"<a>Loop</a> \u201cagain\u201d", "<a>Schleife</a> \u201enochmals\u201c"}};
    // Records each key asked for and returns it unchanged when there is no translation, which is
    // how "Untranslated" stays in the result.
    const std::string text = HelpPageText(page, [&](const std::string& key) {
        asked.push_back(key);
        auto it = german.find(key);
        return it == german.end() ? key : it->second;
    });
    // Inline tags guide the translator but are stripped from the text that is searched.
    EXPECT_EQ(text, "Blenden Ein\u00a0aus Dr\u00fccken Sie Abspielen, dann Esc. Schleife \u201enochmals\u201c "
                    "Velmora Help Space Untranslated");
    // Finding the German text is not proof for every entry, so each key is also checked against
    // the recorded ones, which names the key that was built differently.
    for (const auto& [english, translated] : german)
        EXPECT_NE(std::find(asked.begin(), asked.end(), english), asked.end()) << "never asked for: " << english;
    EXPECT_TRUE(HelpTextMatches(text, "abspielen schleife"));
    // "Play" was replaced by "Abspielen", so the English word no longer finds the page.
    EXPECT_FALSE(HelpTextMatches(text, "play"));
}

// The search looks up each text of the shipped help pages by the key the
// catalog has it under: a key the texts' extractor builds differently would
// leave that text English in the search alone.
TEST(HelpContents, ShippedPagesTextsAreTheCatalogsKeys) {
    const std::filesystem::path source = VELMORA_SOURCE_DIR;
    std::ifstream pot(source / "po/velmora.pot");
    std::set<std::string> keys;
    for (std::string line; std::getline(pot, line);) {
        // rfind with position 0 tests only the start of the line. The prefix is 7 characters long,
        // which is where the loop below begins.
        if (line.rfind("msgid \"", 0) != 0) continue;
        std::string key;
        // Reads up to the closing quote and takes the character after a backslash as it is, so \"
        // gives a plain quote. Continuation lines are not joined, so a text has to stand on its
        // msgid line to be found.
        for (size_t i = 7; i + 1 < line.size(); ++i) key.push_back(line[i] == '\\' ? line[++i] : line[i]);
        keys.insert(key);
    }
    // An unreadable catalog would give no keys and a failure for every text, so the test stops
    // here with one clear message.
    ASSERT_GT(keys.size(), 100u);
    int pages = 0;
    for (const auto& e : std::filesystem::directory_iterator(source / "res/help")) {
        if (e.path().extension() != ".html") continue;
        ++pages;
        std::ifstream in(e.path());
        const std::string html((std::istreambuf_iterator<char>(in)), {});
        int asked = 0;
        // The page text itself is not needed; the call is made for the keys it passes to the
        // callback.
        HelpPageText(html, [&](const std::string& key) {
            // Keys without a letter, such as a number or an arrow, have nothing to translate and
            // are not looked up. The cast is needed because isalpha is undefined for the negative
            // values that UTF-8 bytes can have as char.
            const bool letters = std::any_of(key.begin(), key.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
            if (letters) {
                ++asked;
                EXPECT_TRUE(keys.count(key)) << e.path().filename() << ": not in velmora.pot: " << key;
            }
            return key;
        });
        // A page from which almost no text was taken would pass the lookups unnoticed.
        EXPECT_GT(asked, 3) << e.path();
    }
    // Likewise guards against a folder in which too few pages were found.
    EXPECT_GE(pages, 10);
}

TEST(SongDrops, OnlySongFilesByName) {
    // The ending is compared without regard to case, and the rest of the name may hold spaces or
    // bytes that are not UTF-8.
    for (const char* song : {"/m/a.mp3", "/m/A.MP3", "/m/x y.Ogg", "/m/t.wav", "/m/t.m4a", "/m/t.mp4", "/m/t.aac",
                             "/m/t.wma", "/m/caf\xe9.mp3"})
        EXPECT_TRUE(IsSongFileName(song)) << song;
    // The last ending decides and must match in full: a.mp3.txt is a text file, "mp3" without a
    // dot has no ending, and .mp3x is not .mp3.
    for (const char* other : {"/m/page.html", "/m/a.mp3.txt", "/m/mp3", "/m/", "", "/m/a.mid", "/m/.mp3x"})
        EXPECT_FALSE(IsSongFileName(other)) << other;
}

}  // namespace
}  // namespace velmora
