/*
 * Builds a window with three lists of help pages beside a web view and keeps them working
 * together. OpenHelpWindow allocates one HelpWindow, fills the contents, the index and the
 * searchable page texts from the help folder once, and passes the struct to the signal handlers
 * that need it. Choosing a row in a list, or Enter in the text search, ends in ShowPage, which
 * checks the name and loads the file; links followed inside the view are judged by OnDecidePolicy.
 * The window's destroy signal deletes the struct, so nothing may use it afterwards.
 */
#include "app/gtk/help_window.h"

#include "app/texts.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/gtk/help_contents.h"
#include "app/gtk/view_factory.h"
#include "bridge/page_origin.h"

namespace velmora {
namespace {

// N_ just marks the text for the catalog; the translation happens where the title is set.
constexpr const char* kTitle = N_("Velmora Help");
constexpr const char* kFirstPage = "index.html";
// Column numbers shared by the contents, index and search stores, so one pair of row handlers
// serves all three lists.
enum { kColName, kColPage, kColCount };

// State of one open window. The widgets belong to GTK; the struct holds its own references to
// index, indexFilter and found, which the destroy handler gives back.
struct HelpWindow {
    std::string folder;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkListStore* index = nullptr;
    GtkTreeModel* indexFilter = nullptr;
    // Null until BuildIndex creates the field, which IndexRowVisible has to allow for.
    GtkWidget* search = nullptr;
    // The search through the pages' text: each page of the contents with
    // its name and its text, read when the window opens.
    struct Page {
        // The file is kept without its "#" part, and the text is already translated and folded.
        std::string name, file, text;
    };
    std::vector<Page> pages;
    GtkListStore* found = nullptr;
    GtkWidget* textSearch = nullptr;
    GtkWidget* foundNone = nullptr;
};

constexpr const char* kHelpKey = "velmora-help-window";

// A file that cannot be opened gives an empty string, so a missing index.hhk leads to an empty
// index tab rather than an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The names of help files are written in the help compiler's code page;
// the program's own are ASCII or UTF-8.
std::string Displayable(const std::string& text) {
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return text;
    // Text that is not valid UTF-8 is taken as Windows-1252. A failed conversion returns null and
    // shows as "?", because GTK needs valid UTF-8 in its lists.
    gchar* converted = g_convert(text.c_str(), static_cast<gssize>(text.size()), "UTF-8", "WINDOWS-1252", nullptr,
                                 nullptr, nullptr);
    std::string out = converted ? converted : "?";
    g_free(converted);
    return out;
}

// A name of the contents or the index as the person reads it: in their
// language where the catalog has it.
std::string Shown(const std::string& name) {
    const std::string text = Displayable(name);
    // An empty name skips the lookup: in a gettext catalog the empty message id stands for the
    // header, which would then appear as the row's name.
    return text.empty() ? text : std::string(_(text.c_str()));
}

// Loads a page into the view, or does nothing when the name is refused or no URI can be made. The
// folder must be an absolute path, since g_filename_to_uri fails on a relative one.
void ShowPage(HelpWindow* w, const std::string& page) {
    if (!IsHelpPageName(page)) return;
    // The "#" part is cut off before the conversion, which would escape it as part of the file
    // name, and is put back afterwards. For "song.html#keys" the path ends in song.html, and
    // "#keys" is then appended to the finished URI.
    gchar* uri = g_filename_to_uri((w->folder + "/" + page.substr(0, page.find('#'))).c_str(), nullptr, nullptr);
    if (!uri) return;
    std::string address = uri;
    g_free(uri);
    if (auto hash = page.find('#'); hash != std::string::npos) address += page.substr(hash);
    webkit_web_view_load_uri(w->view, address.c_str());
}

void OnRowActivated(GtkTreeView* tree, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
    // The path counts rows of the model the tree displays. For the index that is the filter, so
    // the iterator must come from the tree's model and not from w->index.
    GtkTreeModel* model = gtk_tree_view_get_model(tree);
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter(model, &it, path)) return;
    gchar* page = nullptr;
    gtk_tree_model_get(model, &it, kColPage, &page, -1);
    if (page) ShowPage(static_cast<HelpWindow*>(self), page);
    g_free(page);
}

// A single click on an entry shows its page, as in other help viewers.
void OnSelectionChanged(GtkTreeSelection* selection, gpointer self) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    // The signal also comes when a selection disappears, as when a search empties the list; there
    // is no row to read then.
    if (!gtk_tree_selection_get_selected(selection, &model, &it)) return;
    gchar* page = nullptr;
    gtk_tree_model_get(model, &it, kColPage, &page, -1);
    // Entries that are mere headings can have an empty page; selecting one leaves the current page
    // in place.
    if (page && *page) ShowPage(static_cast<HelpWindow*>(self), page);
    g_free(page);
}

// Wraps a model in a tree view with the name column visible and the page column kept for the
// handlers. Returns the scrolled window, not the tree. The tree takes its own reference to the
// model.
GtkWidget* NewList(GtkTreeModel* model, HelpWindow* w) {
    GtkWidget* tree = gtk_tree_view_new_with_model(model);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tree), -1, "", gtk_cell_renderer_text_new(), "text",
                                                kColName, nullptr);
    g_signal_connect(tree, "row-activated", G_CALLBACK(OnRowActivated), w);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), "changed", G_CALLBACK(OnSelectionChanged), w);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), tree);
    gtk_widget_set_vexpand(scroll, TRUE);
    return scroll;
}

GtkWidget* BuildContents(HelpWindow* w) {
    GtkTreeStore* store = gtk_tree_store_new(kColCount, G_TYPE_STRING, G_TYPE_STRING);
    std::vector<GtkTreeIter> parents;  // the last row at each depth
    for (const HelpEntry& e : ParseSitemap(ReadFile(w->folder + "/toc.hhc"))) {
        // The depth is limited to the number of open ancestors, so a list that skips a level still
        // finds a parent. After an entry of depth 0, one of depth 2 gives min(2, 1) = 1 and
        // becomes a child of the first.
        size_t depth = std::min<size_t>(static_cast<size_t>(e.depth), parents.size());
        // Drops the rows at this depth and deeper, leaving the last one as the parent. Keeping
        // iterators across later insertions works because those of a GtkTreeStore stay valid while
        // their rows exist.
        parents.resize(depth);
        GtkTreeIter row;
        gtk_tree_store_append(store, &row, depth ? &parents.back() : nullptr);
        gtk_tree_store_set(store, &row, kColName, Shown(e.name).c_str(), kColPage, e.page.c_str(), -1);
        parents.push_back(row);
    }
    GtkWidget* list = NewList(GTK_TREE_MODEL(store), w);
    // The tree is the scrolled window's direct child, as a tree view scrolls by itself and gets no
    // viewport in between.
    gtk_tree_view_expand_all(GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(list))));
    // The tree view keeps the store alive from here on.
    g_object_unref(store);
    return list;
}

// Decides whether an index row stays while something is typed: both sides are case folded and the
// typed text may be anywhere in the name. With no field yet or an empty one, each row shows.
gboolean IndexRowVisible(GtkTreeModel* model, GtkTreeIter* it, gpointer self) {
    auto* w = static_cast<HelpWindow*>(self);
    const char* typed = w->search ? gtk_entry_get_text(GTK_ENTRY(w->search)) : "";
    if (!typed || !*typed) return TRUE;
    gchar* name = nullptr;
    gtk_tree_model_get(model, it, kColName, &name, -1);
    gchar* hay = name ? g_utf8_casefold(name, -1) : g_strdup("");
    gchar* needle = g_utf8_casefold(typed, -1);
    gboolean visible = strstr(hay, needle) != nullptr;
    g_free(name);
    g_free(hay);
    g_free(needle);
    return visible;
}

GtkWidget* BuildIndex(HelpWindow* w) {
    w->index = gtk_list_store_new(kColCount, G_TYPE_STRING, G_TYPE_STRING);
    for (const HelpEntry& e : ParseSitemap(ReadFile(w->folder + "/index.hhk"))) {
        GtkTreeIter row;
        // The index is a flat list, so nesting appears as two spaces per level: depth 2 gives
        // four. In a filtered tree, a matching child would vanish along with a parent that does
        // not match.
        std::string name = std::string(size_t(e.depth) * 2, ' ') + Shown(e.name);
        gtk_list_store_append(w->index, &row);
        gtk_list_store_set(w->index, &row, kColName, name.c_str(), kColPage, e.page.c_str(), -1);
    }
    w->indexFilter = gtk_tree_model_filter_new(GTK_TREE_MODEL(w->index), nullptr);
    gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(w->indexFilter), IndexRowVisible, w, nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    w->search = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(w->search), _("Type a keyword"));
    // The filter does not notice the field by itself; refiltering makes it ask IndexRowVisible
    // again for the rows.
    g_signal_connect(w->search, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
        gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(static_cast<HelpWindow*>(self)->indexFilter));
    }), w);
    gtk_box_pack_start(GTK_BOX(box), w->search, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), NewList(w->indexFilter, w), TRUE, TRUE, 0);
    return box;
}

// Text in the form the search compares: case folded beyond ASCII too
// ("ÜBER" finds "über"), composed characters as one.
std::string Folded(const std::string& text) {
    // Returns null for text that is not valid UTF-8, which then folds to an empty string. Page
    // texts and queries both pass through here, so they are compared in the same form.
    gchar* normal = g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_DEFAULT_COMPOSE);
    gchar* folded = g_utf8_casefold(normal ? normal : "", -1);
    std::string out = folded ? folded : "";
    g_free(normal);
    g_free(folded);
    return out;
}

// Reads the text of the pages in the contents once, so that a search has to fold just the query.
// This must run before the first search.
void ReadPages(HelpWindow* w) {
    for (const HelpEntry& e : ParseSitemap(ReadFile(w->folder + "/toc.hhc"))) {
        const std::string file = e.page.substr(0, e.page.find('#'));
        if (!IsHelpPageName(file)) continue;
        bool seen = false;
        // Several entries can point into one file, such as "song.html" and "song.html#keys". The
        // file is taken once, under the name of its first entry.
        for (const auto& p : w->pages) seen = seen || p.file == file;
        if (!seen)
            w->pages.push_back({Shown(e.name), file,
                                Folded(HelpPageText(ReadFile(w->folder + "/" + file), [](const std::string& text) {
                                    // The search runs over the translated words, as the view shows
                                    // them; a text the catalog lacks comes back unchanged.
                                    return std::string(_(text.c_str()));
                                }))});
    }
}

// Rebuilds the result list from scratch on each change, with hits in the order of the contents.
void OnTextSearch(GtkSearchEntry* entry, gpointer self) {
    auto* w = static_cast<HelpWindow*>(self);
    const char* shown = gtk_entry_get_text(GTK_ENTRY(entry));
    const std::string folded = Folded(shown ? shown : "");
    const char* typed = folded.c_str();
    gtk_list_store_clear(w->found);
    int hits = 0;
    for (const auto& p : w->pages) {
        if (!HelpTextMatches(p.text, typed ? typed : "")) continue;
        GtkTreeIter row;
        gtk_list_store_append(w->found, &row);
        gtk_list_store_set(w->found, &row, kColName, p.name.c_str(), kColPage, p.file.c_str(), -1);
        ++hits;
    }
    // The message needs a typed query without hits; an empty field also finds nothing but shows no
    // message.
    gtk_widget_set_visible(w->foundNone, typed && *typed && hits == 0);
}

// Enter in the search field shows the first page found.
void OnTextSearchActivate(GtkEntry*, gpointer self) {
    auto* w = static_cast<HelpWindow*>(self);
    GtkTreeIter first;
    if (!gtk_tree_model_get_iter_first(GTK_TREE_MODEL(w->found), &first)) return;
    gchar* page = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(w->found), &first, kColPage, &page, -1);
    if (page) ShowPage(w, page);
    g_free(page);
}

GtkWidget* BuildTextSearch(HelpWindow* w) {
    ReadPages(w);
    w->found = gtk_list_store_new(kColCount, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    w->textSearch = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(w->textSearch), _("Search the help"));
    g_signal_connect(w->textSearch, "search-changed", G_CALLBACK(OnTextSearch), w);
    g_signal_connect(w->textSearch, "activate", G_CALLBACK(OnTextSearchActivate), w);
    w->foundNone = gtk_label_new(_("No page has these words."));
    // Keeps gtk_widget_show_all in OpenHelpWindow from revealing the label before any search;
    // OnTextSearch alone shows it.
    gtk_widget_set_no_show_all(w->foundNone, TRUE);
    gtk_box_pack_start(GTK_BOX(box), w->textSearch, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), w->foundNone, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), NewList(GTK_TREE_MODEL(w->found), w), TRUE, TRUE, 0);
    return box;
}

// Esc and Ctrl+W close the help window; Esc in a search field with text
// clears it first, as search fields do.
gboolean OnHelpKey(GtkWidget* window, GdkEventKey* ev, gpointer self) {
    auto* w = static_cast<HelpWindow*>(self);
    const bool ctrl = (ev->state & GDK_CONTROL_MASK) != 0;
    if (ctrl && (ev->keyval == GDK_KEY_w || ev->keyval == GDK_KEY_W)) {
        // This runs the destroy handler, which deletes w, so neither may be touched after it.
        // Returning TRUE ends the handling of the key.
        gtk_widget_destroy(window);
        return TRUE;
    }
    if (ev->keyval != GDK_KEY_Escape) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    // The handler is on the window and sees Esc before the focused field does. Clearing the text
    // emits the field's change signal, which brings the whole index back or empties the results.
    if (focus && (focus == w->search || focus == w->textSearch) && *gtk_entry_get_text(GTK_ENTRY(focus))) {
        gtk_entry_set_text(GTK_ENTRY(focus), "");
        return TRUE;
    }
    gtk_widget_destroy(window);
    return TRUE;
}

// Help pages stay in the help folder; web links go to the person's browser.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer self) {
    // FALSE leaves the decision to WebKit. The remaining types, navigation and new window, both
    // carry a navigation decision, which the cast below relies on.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string target = req ? webkit_uri_request_get_uri(req) : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        IsPageInside(target, static_cast<HelpWindow*>(self)->folder))
        return FALSE;
    // Whatever gets here is not loaded in the view, including links that ask for a new window. Web
    // and mail addresses then go to the desktop's default program, but only after a user gesture,
    // so a page's script cannot launch it unprompted.
    webkit_policy_decision_ignore(decision);
    if ((g_str_has_prefix(target.c_str(), "http://") || g_str_has_prefix(target.c_str(), "https://") ||
         g_str_has_prefix(target.c_str(), "mailto:")) &&
        webkit_navigation_action_is_user_gesture(action))
        g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
    return TRUE;
}

WebKitWebView* NewHelpView(HelpWindow* w) {
    // A context of its own without the bridge: help pages call nothing.
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    // The pages translate themselves into navigator.language, which is the
    // language of the program's own texts, as in the main window.
    const std::string language = WebLanguage(TextsLanguage());
    if (!language.empty()) {
        const gchar* const languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(ctx, languages);
    }
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(ctx));
    // The view holds its own reference to the context.
    g_object_unref(ctx);
    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    NoGlCompositing(s);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), w);
    // With VELMORA_TRACE_SHELL set, pages shown go to standard output, as the
    // main window's do.
    if (std::getenv("VELMORA_TRACE_SHELL")) {
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
            if (e != WEBKIT_LOAD_FINISHED) return;
            std::printf("SHELL: help loaded %s\n", webkit_web_view_get_uri(v));
            // Output to a pipe is buffered in blocks; flushing lets a reader see each line as it
            // happens.
            std::fflush(stdout);
        }), nullptr);
        g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
            const char* title = webkit_web_view_get_title(v);
            if (!title || !*title) return;
            std::printf("SHELL: help title %s\n", title);
            std::fflush(stdout);
        }), nullptr);
    }
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                           WebKitHitTestResult* hit, gpointer) -> gboolean {
        // TRUE suppresses the menu, so it appears just over editable fields and selected text,
        // where copying is of use.
        return !webkit_hit_test_result_context_is_editable(hit) && !webkit_hit_test_result_context_is_selection(hit);
    }), nullptr);
    return view;
}

}  // namespace

// A window without the help data is ignored. Call this only while the window is open. Unlike on
// opening, a refused name keeps the current page instead of falling back to the first.
void ShowHelpPage(GtkWindow* help, const std::string& page) {
    auto* w = static_cast<HelpWindow*>(g_object_get_data(G_OBJECT(help), kHelpKey));
    if (w) ShowPage(w, page.empty() ? kFirstPage : page);
}

GtkWindow* OpenHelpWindow(const std::string& helpFolder, const std::string& page) {
    // Checked before anything is allocated, so returning null leaves nothing to free.
    if (!g_file_test((helpFolder + "/" + kFirstPage).c_str(), G_FILE_TEST_IS_REGULAR) ||
        !g_file_test((helpFolder + "/toc.hhc").c_str(), G_FILE_TEST_IS_REGULAR))
        return nullptr;
    auto* w = new HelpWindow;
    w->folder = helpFolder;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, _(kTitle));
    gtk_window_set_default_size(win, 900, 600);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_icon_name(win, "help-browser");

    GtkWidget* tabs = gtk_notebook_new();
    gtk_notebook_append_page(GTK_NOTEBOOK(tabs), BuildContents(w), gtk_label_new_with_mnemonic(_("_Contents")));
    gtk_notebook_append_page(GTK_NOTEBOOK(tabs), BuildIndex(w), gtk_label_new_with_mnemonic(_("_Index")));
    gtk_notebook_append_page(GTK_NOTEBOOK(tabs), BuildTextSearch(w), gtk_label_new_with_mnemonic(_("_Search")));
    gtk_widget_set_size_request(tabs, 240, -1);

    w->view = NewHelpView(w);
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    // The tabs keep their width when the window grows and the view takes the extra space; neither
    // side can be made smaller than its minimum.
    gtk_paned_pack1(GTK_PANED(paned), tabs, FALSE, FALSE);
    gtk_paned_pack2(GTK_PANED(paned), GTK_WIDGET(w->view), TRUE, FALSE);
    gtk_container_add(GTK_CONTAINER(w->window), paned);

    // The only place the struct is freed, whichever way the window closes.
    g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        auto* hw = static_cast<HelpWindow*>(self);
        if (hw->indexFilter) g_object_unref(hw->indexFilter);
        if (hw->index) g_object_unref(hw->index);
        if (hw->found) g_object_unref(hw->found);
        delete hw;
    }), w);
    g_object_set_data(G_OBJECT(w->window), kHelpKey, w);
    g_signal_connect(w->window, "key-press-event", G_CALLBACK(OnHelpKey), w);
    // Needs w->view, so it comes after NewHelpView. A name such as "../song.html" is refused and
    // opens index.html, so the view does not start out blank.
    ShowPage(w, page.empty() || !IsHelpPageName(page) ? kFirstPage : page);
    gtk_widget_show_all(w->window);
    return win;
}

}  // namespace velmora
