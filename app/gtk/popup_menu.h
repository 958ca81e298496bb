#pragma once
// The program's popup menu in its web views: eight entries, two of them
// separators, each command routed to the main window's handler.
#include <string>

#include "app/texts.h"

namespace velmora {

class CVelmoraDlg;

struct PopupMenuEntry {
    const char* label;  // with '&' before the access key; nullptr for a separator
    int command;        // 0 for a separator
};

constexpr int kCmdGoToHomepage = 32771;
constexpr int kCmdFaqAndContact = 32772;
constexpr int kCmdAbout = 32773;
constexpr int kCmdPhoneCompatibility = 32775;
constexpr int kCmdHowToUse = 32776;
constexpr int kCmdShowTipOfTheDay = 32777;

inline constexpr PopupMenuEntry kPopupMenu[] = {
    {N_("&Go to Homepage"), kCmdGoToHomepage},
    {nullptr, 0},
    {N_("&Phone Compatibility Test"), kCmdPhoneCompatibility},
    {N_("How to use the application"), kCmdHowToUse},
    {N_("&FAQ and Contact us"), kCmdFaqAndContact},
    {N_("Show Tip of the day"), kCmdShowTipOfTheDay},
    {nullptr, 0},
    {N_("&About Velmora"), kCmdAbout},
};

// "&About Velmora" -> "_About Velmora" (GTK's mnemonic marker; a literal
// '_' is doubled, "&&" is a literal '&').
std::string MnemonicLabel(const char* label);

// Carries out a menu command on the main window; false for an unknown one.
bool RunMenuCommand(CVelmoraDlg& dlg, int command);

}  // namespace velmora
