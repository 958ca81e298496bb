#pragma once
// Limits on what a page can ask of the desktop: the size of a page dialog
// and the text of a message box.  A page may pass any number or text; the
// windows it gets stay on the screen and readable.
#include <cstdint>
#include <string>

namespace velmora {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// Smallest page area a page dialog gets, whatever the page asked for.
inline constexpr int kMinDialogSide = 40;

// A page dialog's page area: the asked size, at least kMinDialogSide and at
// most the screen's work area (`screen`, when known: sides above 0) less
// the window frame (`frame`) around the page.
WindowSize ClampDialogSize(int64_t width, int64_t height, WindowSize screen, WindowSize frame);

// Longest message a box shows: characters and lines.
inline constexpr size_t kMaxMessageChars = 4000;
inline constexpr size_t kMaxMessageLines = 40;

// The text a message box shows: valid UTF-8 (bytes that are not become
// '?'), cut after kMaxMessageChars characters or kMaxMessageLines lines
// with "…" at the cut.
std::string BoundMessageText(const std::string& text);

}  // namespace velmora
