#pragma once
// The keyboard rules of the program's web views, as a pure function of one
// key event, so the whole table can be tested without a display.  Copy,
// paste and delete reach the page; keys that a browser turns into one of its
// own commands (reload, open, print, new window, find, zoom, history, cut,
// select all...) are swallowed; ordinary typing and navigation reach the
// page, and so do Ctrl+Z and Ctrl+Shift+Z outside a field (the page's own
// undo); F1 opens the help file and is then judged like any other key;
// Ctrl+Q closes the program, as the main window's close box does.
// In an editable field (a text box, a text area, editable content) the
// editing keys work as in any text field: select all, copy, cut, paste,
// undo/redo, Shift+Delete, Shift/Ctrl+Insert and Ctrl+Backspace.
#include <cstdint>

namespace velmora {

// Key values as GDK reports them (X keysyms).
namespace keys {
constexpr uint32_t BackSpace = 0xff08, Tab = 0xff09, Return = 0xff0d, Escape = 0xff1b;
constexpr uint32_t Home = 0xff50, Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54;
constexpr uint32_t PageUp = 0xff55, PageDown = 0xff56, End = 0xff57, Insert = 0xff63;
constexpr uint32_t KP_Insert = 0xff9e, KP_Delete = 0xff9f, KP_Add = 0xffab, KP_Subtract = 0xffad;
constexpr uint32_t KP_0 = 0xffb0, Delete = 0xffff;
constexpr uint32_t F1 = 0xffbe, F3 = 0xffc0, F5 = 0xffc2, F6 = 0xffc3, F7 = 0xffc4;
constexpr uint32_t F10 = 0xffc7, F11 = 0xffc8, F12 = 0xffc9;
constexpr uint32_t Menu = 0xff67, Back = 0x1008ff26, Forward = 0x1008ff27, Refresh = 0x1008ff29;
}  // namespace keys

struct KeyEvent {
    bool press = true;   // key down (false: key up)
    uint32_t keyval = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool editable = false;  // the keyboard focus is in an editable field
};

// Select all, copy, cut, paste, undo/redo and their older forms.
bool IsEditingKey(const KeyEvent& e);

// What a browser would make of the key: nothing, its delete command, or
// another command of its own.
enum class BrowserCommand { None, Delete, Other };
BrowserCommand BrowserCommandFor(const KeyEvent& e);

// An editing command the host carries out itself: the web view binds no
// key to undo and redo.
enum class EditCommand { None, Undo, Redo };

struct KeyVerdict {
    bool consume = false;   // true: the page never sees the key
    bool openHelp = false;  // true: open the help file (F1)
    EditCommand command = EditCommand::None;
    bool quit = false;      // true: close the program (Ctrl+Q)
    bool operator==(const KeyVerdict&) const = default;
};

KeyVerdict FilterKey(const KeyEvent& e);

}  // namespace velmora
