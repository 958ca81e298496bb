/*
 * Turns menu labels into GTK's mnemonic form and passes a chosen command to the main window's
 * method for it.
 */
#include "app/gtk/popup_menu.h"

#include "app/velmora_dlg.h"

namespace velmora {

std::string MnemonicLabel(const char* label) {
    std::string out;
    for (const char* p = label; *p; ++p) {
        if (*p == '&') {
            // The pair is consumed together, so "R&&B_mix" becomes "R&B__mix". A '&' at the very
            // end sees the terminator here and becomes '_'.
            if (p[1] == '&') {
                out += '&';
                ++p;
            } else {
                out += '_';
            }
        } else if (*p == '_') {
            out += "__";
        } else {
            out += *p;
        }
    }
    return out;
}

bool RunMenuCommand(CVelmoraDlg& dlg, int command) {
    switch (command) {
    case kCmdGoToHomepage: dlg.OnGoToHomepage(); return true;
    case kCmdPhoneCompatibility: dlg.ShowCompatibility(); return true;  // the value goes nowhere
    case kCmdHowToUse: dlg.ShowUsage(); return true;
    case kCmdFaqAndContact: dlg.ShowContact(); return true;
    case kCmdShowTipOfTheDay: dlg.ShowTipOfTheDay(); return true;
    case kCmdAbout: dlg.ShowAboutBox(); return true;
    // A separator's 0 ends here too.
    default: return false;
    }
}

}  // namespace velmora
