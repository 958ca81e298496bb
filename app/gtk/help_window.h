#pragma once
// The program's own help window, for desktops with nothing that opens the
// compiled help file: the help's pages in a web view beside its table of
// contents and its index (with a search field), all read from the folder
// the help file is made from.  Links to the web open in the person's
// browser; nothing else leaves the help folder.
#include <gtk/gtk.h>

#include <string>

namespace velmora {

// Opens the help window over the help in `helpFolder` and returns it (it
// destroys itself when closed); nullptr when the folder holds no help
// (index.html and toc.hhc).
GtkWindow* OpenHelpWindow(const std::string& helpFolder);

}  // namespace velmora
