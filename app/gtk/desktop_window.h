#pragma once
// The main window as a desktop program's window: its page area follows the
// desktop's text scale, a second running copy puts its window apart from
// the first, and Ctrl+Q closes the program from any of its pages.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmora {

// The zoom the web view gives the pages of `widget`'s screen (1 at the
// plain 96 dots per inch; 1.25 with Large Text).
double PageZoomOf(GtkWidget* widget);

// Sizes `client` (the page area with `margin` round it) and `view` so the
// page's `pageWidth` by `pageHeight` layout is whole at the page zoom, now
// and whenever the desktop's text scale changes.  Where the zoomed window
// would not fit on the screen, the page area is the most that fits and the
// page is zoomed out to it, so it still is whole.  The person cannot resize
// the window either way.
void FitPageAreaToTextScale(GtkWindow* window, GtkWidget* client, WebKitWebView* view, int pageWidth,
                            int pageHeight, int margin);

// Puts a window about to be shown apart from the main windows of the other
// running copies (the first copy's is centred, as always).
void PlaceApartFromOtherCopies(GtkWindow* window);

// Closes the program as the main window's close box does, from a key in
// any of its views (the main window's or a page dialog's).
void CloseProgramFrom(GtkWidget* widget);

}  // namespace velmora
