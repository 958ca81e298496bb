#include "app/gtk/message_box_style.h"

#include <cstddef>

namespace velmora {

MessageBoxSpec DescribeMessageBox(int style) {
    static const MessageButton kOk{"_OK", 1}, kCancel{"_Cancel", 2}, kAbort{"_Abort", 3},
        kRetry{"_Retry", 4}, kIgnore{"_Ignore", 5}, kYes{"_Yes", 6}, kNo{"_No", 7},
        kTryAgain{"_Try Again", 10}, kContinue{"_Continue", 11};

    MessageBoxSpec spec;
    spec.valid = true;
    switch (style & 0xF) {
    case 0: spec.buttons = {kOk}; spec.closeId = 1; break;
    case 1: spec.buttons = {kOk, kCancel}; spec.closeId = 2; break;
    case 2: spec.buttons = {kAbort, kRetry, kIgnore}; break;
    case 3: spec.buttons = {kYes, kNo, kCancel}; spec.closeId = 2; break;
    case 4: spec.buttons = {kYes, kNo}; break;
    case 5: spec.buttons = {kRetry, kCancel}; spec.closeId = 2; break;
    case 6: spec.buttons = {kCancel, kTryAgain, kContinue}; spec.closeId = 2; break;
    default: return MessageBoxSpec{};
    }
    switch (style & 0xF0) {
    case 0x10: spec.icon = MessageIcon::Error; break;
    case 0x20: spec.icon = MessageIcon::Question; break;
    case 0x30: spec.icon = MessageIcon::Warning; break;
    case 0x40: spec.icon = MessageIcon::Information; break;
    default: break;
    }
    // The default button counts from the left; past the last it is the first.
    std::size_t index = static_cast<std::size_t>((style >> 8) & 0xF);
    spec.defaultId = spec.buttons[index < spec.buttons.size() ? index : 0].id;
    return spec;
}

}  // namespace velmora
