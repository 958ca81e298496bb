#pragma once
// Rules of the main window's place on the desktop, without GTK so they are
// tested without a display: the page area under the desktop's text scale,
// and where a second running copy puts its window.
#include <cstdint>
#include <string>

#include "app/gtk/bounds.h"

namespace velmora {

// The zoom the web view gives every page on a screen of `dpi` dots per
// inch: the desktop's text scale (GNOME's Large Text, GDK_DPI_SCALE, an X
// font DPI) makes the resolution grow from its plain 96.  1 when unknown.
double TextZoomForResolution(double dpi);

// The page area that shows a page laid out for `width` by `height` whole at
// `zoom`: each side scaled and rounded up, so the page never loses a pixel
// row; at least 1 and at most 2^30 whatever a page asked for.
WindowSize ScaledPageArea(int64_t width, int64_t height, double zoom);

// The largest zoom, at most `zoom`, at which the page area with `frame`
// around it still fits `screen` (sides above 0 when known).
double ZoomThatFits(WindowSize page, double zoom, WindowSize frame, WindowSize screen);

struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};
struct Position {
    int x = 0, y = 0;
    bool operator==(const Position&) const = default;
};

// Where a window of `window` size goes in `area` when it is the copy in
// window slot `slot`: slot 0 centred, each further slot `step` pixels
// further right and down, wrapping round inside the area so the window
// never leaves it.
Position SlotPosition(WindowSize window, ScreenArea area, int slot, int step);

// The running copies of the program keep their working folders
// "<base>/<prefix>*"; each main window takes the lowest window slot that no
// other copy on the same display (`display`, its name) has taken, noted in
// its own working folder (`ownFolder`) as the file "window-slot", which
// goes with that folder.  The choice is made under a lock on `base`, so
// copies started at once take different slots.  0 when nothing can be read
// or noted.
int TakeWindowSlot(const std::string& base, const std::string& prefix, const std::string& ownFolder,
                   const std::string& display);

}  // namespace velmora
