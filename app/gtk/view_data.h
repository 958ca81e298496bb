#pragma once
// What every web view of the factory carries (GObject data of the view),
// for the parts of the host that handle its signals.
#include <webkit2/webkit2.h>

namespace velmora {

class GtkHost;

// Per-view data: the factory that made it, whether the keyboard focus is in
// an editable field of its page, and what a dropped song does.
inline constexpr const char* kFactoryKey = "velmora-factory";
inline constexpr const char* kEditableKey = "velmora-editable-focus";
inline constexpr const char* kSongDropKey = "velmora-song-drop";
// Set on a view made for a page from elsewhere (WebViewFactory::Pages::Outside).
inline constexpr const char* kOutsideKey = "velmora-outside";

// The caption of the boxes a page's script asks for and of the download's boxes.
inline constexpr const char* kAlertCaption = "  Velmora";

// The host of the factory that made `view`, or nullptr.
GtkHost* HostOf(WebKitWebView* view);

}  // namespace velmora
