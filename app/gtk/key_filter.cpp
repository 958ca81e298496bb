#include "app/gtk/key_filter.h"

namespace velmora {
namespace {

uint32_t Lower(uint32_t k) { return (k >= 'A' && k <= 'Z') ? k + ('a' - 'A') : k; }

bool IsDelete(uint32_t k) { return k == keys::Delete || k == keys::KP_Delete; }
bool IsInsert(uint32_t k) { return k == keys::Insert || k == keys::KP_Insert; }

// Letters that a browser or its editor binds with Ctrl held: cut, select
// all, undo/redo, the rich-text toggles, and the browser's own commands
// (open, print, new, save, close, reload, find, location, bookmarks,
// history, downloads, search, new tab).
bool IsCtrlCommandLetter(uint32_t k) {
    switch (k) {
    case 'a': case 'b': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i':
    case 'j': case 'k': case 'l': case 'n': case 'o': case 'p': case 'r': case 's':
    case 't': case 'u': case 'w': case 'x': case 'y': case 'z':
        return true;
    default:
        return false;
    }
}

bool IsZoomKey(uint32_t k) {
    return k == '+' || k == '=' || k == '-' || k == '0' || k == keys::KP_Add ||
           k == keys::KP_Subtract || k == keys::KP_0;
}

}  // namespace

BrowserCommand BrowserCommandFor(const KeyEvent& e) {
    if (!e.press) return BrowserCommand::None;
    const uint32_t k = Lower(e.keyval);
    if (IsDelete(k)) return e.shift ? BrowserCommand::Other /* cut */ : BrowserCommand::Delete;
    if (IsInsert(k) && (e.ctrl || e.shift)) return BrowserCommand::Other;  // copy, paste
    if (e.alt && (k == keys::Left || k == keys::Right || k == keys::Home)) return BrowserCommand::Other;
    switch (k) {
    case keys::F3: case keys::F5: case keys::F6: case keys::F7: case keys::F11: case keys::F12:
    case keys::Back: case keys::Forward: case keys::Refresh:
        return BrowserCommand::Other;
    default:
        break;
    }
    if (e.ctrl && !e.alt && (IsCtrlCommandLetter(k) || IsZoomKey(k))) return BrowserCommand::Other;
    return BrowserCommand::None;
}

bool IsEditingKey(const KeyEvent& e) {
    if (e.alt) return false;
    const uint32_t k = Lower(e.keyval);
    if (e.ctrl && (k == 'a' || k == 'c' || k == 'x' || k == 'v' || k == 'z')) return true;
    if (e.ctrl && !e.shift && (IsInsert(k) || k == keys::BackSpace)) return true;  // copy; delete a word
    if (e.shift && !e.ctrl && (IsInsert(k) || IsDelete(k))) return true;           // paste; cut
    return false;
}

KeyVerdict FilterKey(const KeyEvent& e) {
    KeyVerdict v;
    const uint32_t k = Lower(e.keyval);
    // A plain key-down; with Alt held it is a system key.
    const bool keyDown = e.press && !e.alt;

    if (keyDown && k == keys::F1) v.openHelp = true;
    // Ctrl+Q quits, wherever the focus is, as in every desktop program.
    if (e.ctrl && keyDown && !e.shift && k == 'q') {
        v.consume = true;
        v.quit = true;
        return v;
    }
    if (e.editable && IsEditingKey(e)) {  // the field's own editing
        if (Lower(e.keyval) == 'z' && e.ctrl) {
            v.consume = true;
            if (e.press) v.command = e.shift ? EditCommand::Redo : EditCommand::Undo;
        }
        return v;
    }
    if (e.ctrl && keyDown && (k == 'c' || k == 'v')) return v;  // copy and paste reach the page
    // Outside a field the view does nothing with undo and redo: the page
    // takes them back for its own changes (the part of the song).
    if (e.ctrl && keyDown && k == 'z') return v;

    switch (BrowserCommandFor(e)) {
    case BrowserCommand::Delete: return v;
    case BrowserCommand::Other: v.consume = true; return v;
    case BrowserCommand::None: break;
    }
    if (keyDown && k == keys::F5) v.consume = true;
    if (e.ctrl && keyDown && (k == 'o' || k == 'p' || k == 'n')) v.consume = true;
    return v;
}

}  // namespace velmora
