#include "app/gtk/message_box_style.h"

#include <cstddef>

#include "app/texts.h"

namespace velmora {

MessageBoxLayout DescribeMessageBox(int style) {
    // Labels in English; the message box shows them translated.
    static const MessageButton kOk{N_("_OK"), 1}, kCancel{N_("_Cancel"), 2}, kAbort{N_("_Abort"), 3},
        kRetry{N_("_Retry"), 4}, kIgnore{N_("_Ignore"), 5}, kYes{N_("_Yes"), 6}, kNo{N_("_No"), 7},
        kTryAgain{N_("_Try Again"), 10}, kContinue{N_("_Continue"), 11};

    MessageBoxLayout layout;
    layout.valid = true;
    switch (style & 0xF) {
    case 0: layout.buttons = {kOk}; layout.closeId = 1; break;
    case 1: layout.buttons = {kOk, kCancel}; layout.closeId = 2; break;
    case 2: layout.buttons = {kAbort, kRetry, kIgnore}; break;
    case 3: layout.buttons = {kYes, kNo, kCancel}; layout.closeId = 2; break;
    case 4: layout.buttons = {kYes, kNo}; break;
    case 5: layout.buttons = {kRetry, kCancel}; layout.closeId = 2; break;
    case 6: layout.buttons = {kCancel, kTryAgain, kContinue}; layout.closeId = 2; break;
    default: return MessageBoxLayout{};
    }
    switch (style & 0xF0) {
    case 0x10: layout.icon = MessageIcon::Error; break;
    case 0x20: layout.icon = MessageIcon::Question; break;
    case 0x30: layout.icon = MessageIcon::Warning; break;
    case 0x40: layout.icon = MessageIcon::Information; break;
    default: break;
    }
    // The default button counts from the left; past the last it is the first.
    std::size_t index = static_cast<std::size_t>((style >> 8) & 0xF);
    layout.defaultId = layout.buttons[index < layout.buttons.size() ? index : 0].id;
    return layout;
}

}  // namespace velmora
