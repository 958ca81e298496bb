/*
 * The style number is decoded in independent steps: one group of bits fixes the buttons and the
 * closing answer, the next the icon, and the last picks the default button by position. An unknown
 * button set makes the whole layout invalid, while unknown icon bits just leave the box without an
 * icon.
 */
#include "app/gtk/message_box_style.h"

#include "app/texts.h"

#include <cstddef>

namespace velmora {

MessageBoxLayout DescribeMessageBox(int style) {
    // Labels in English; the message box shows them translated.
    static const MessageButton kOk{N_("_OK"), kIdOk}, kCancel{N_("_Cancel"), kIdCancel}, kAbort{N_("_Abort"), kIdAbort},
        kRetry{N_("_Retry"), kIdRetry}, kIgnore{N_("_Ignore"), kIdIgnore}, kYes{N_("_Yes"), kIdYes}, kNo{N_("_No"), kIdNo},
        kTryAgain{N_("_Try Again"), kIdTryAgain}, kContinue{N_("_Continue"), kIdContinue};

    MessageBoxLayout layout;
    layout.valid = true;
    switch (style & mb::kButtonsMask) {
    case mb::kOk: layout.buttons = {kOk}; layout.closeId = kIdOk; break;
    case mb::kOkCancel: layout.buttons = {kOk, kCancel}; layout.closeId = kIdCancel; break;
    case mb::kAbortRetryIgnore: layout.buttons = {kAbort, kRetry, kIgnore}; break;
    case mb::kYesNoCancel: layout.buttons = {kYes, kNo, kCancel}; layout.closeId = kIdCancel; break;
    case mb::kYesNo: layout.buttons = {kYes, kNo}; break;
    case mb::kRetryCancel: layout.buttons = {kRetry, kCancel}; layout.closeId = kIdCancel; break;
    case mb::kCancelTryContinue: layout.buttons = {kCancel, kTryAgain, kContinue}; layout.closeId = kIdCancel; break;
    // The layout is already marked valid here, so a fresh one is returned.
    default: return MessageBoxLayout{};
    }
    switch (style & mb::kIconMask) {
    case mb::kIconError: layout.icon = MessageIcon::Error; break;
    case mb::kIconQuestion: layout.icon = MessageIcon::Question; break;
    case mb::kIconWarning: layout.icon = MessageIcon::Warning; break;
    case mb::kIconInformation: layout.icon = MessageIcon::Information; break;
    default: break;
    }
    // The default button counts from the left; past the last it is the first.
    std::size_t index = static_cast<std::size_t>((style >> mb::kDefaultButtonShift) & 0xF);
    // With Yes, No and Cancel, index 1 gives No, while 3 is past the end and gives Yes. Every set
    // accepted above has a button, so falling back to position 0 stays in range.
    layout.defaultId = layout.buttons[index < layout.buttons.size() ? index : 0].id;
    return layout;
}

}  // namespace velmora
