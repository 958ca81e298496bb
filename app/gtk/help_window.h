#pragma once
// The program's own help window, for desktops with nothing that opens the
// compiled help file: the help's pages in a web view beside its table of
// contents, its index (with a search field) and a search through the text
// of every page, all read from the folder the help file is made from.  Esc
// and Ctrl+W close it.  Links to the web open in the person's
// browser; nothing else leaves the help folder.
#include <gtk/gtk.h>

#include <string>

namespace velmora {

// Opens the help window over the help in `helpFolder` on its page `page`
// (the first page when empty) and returns it (it destroys itself when
// closed); nullptr when the folder holds no help (index.html and toc.hhc).
GtkWindow* OpenHelpWindow(const std::string& helpFolder, const std::string& page = std::string());
// Shows the help page `page` in an open help window.
void ShowHelpPage(GtkWindow* help, const std::string& page);

}  // namespace velmora
