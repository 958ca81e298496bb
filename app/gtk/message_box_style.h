#pragma once
// How a page's message-box style number (the Windows bits pages have always
// passed: buttons in the low four bits, the icon in the next four, the
// default button above them) becomes a box: which buttons in which order,
// the identifier each answers, the icon, the default button and what
// closing the box (Esc or the close button) answers.
#include <vector>

#include "app/host.h"

namespace velmora {

enum class MessageIcon { None, Error, Question, Warning, Information };

struct MessageButton {
    const char* label;  // with a GTK mnemonic
    int id;             // what it answers (DialogResult)
};

struct MessageBoxLayout {
    bool valid = false;  // false: an unknown button set; no box, the answer is 0
    std::vector<MessageButton> buttons;
    MessageIcon icon = MessageIcon::None;
    int defaultId = 0;
    // The answer when the box is closed without a button; 0 when it cannot
    // be closed that way (Yes/No and Abort/Retry/Ignore need a choice).
    int closeId = 0;
};

MessageBoxLayout DescribeMessageBox(int style);

}  // namespace velmora
