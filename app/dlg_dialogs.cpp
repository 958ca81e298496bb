// Page dialogs, the built-in help pages, menu commands and the help file.
#include "app/velmora_dlg.h"

namespace velmora {

std::string CVelmoraDlg::ShowModalDialog(const std::string&, const std::string&,
                                         const std::string& argument, int, int, int, int) {
    return argument;
}
void CVelmoraDlg::ShowAboutBox() {}
void CVelmoraDlg::ShowContact() {}
std::string CVelmoraDlg::ShowCompatibility() { return {}; }
void CVelmoraDlg::ShowUsage() {}
void CVelmoraDlg::ShowTipOfTheDay() {}
void CVelmoraDlg::OpenHelpFile() {}
void CVelmoraDlg::OnGoToHomepage() { NavigateURL("homepage"); }

}  // namespace velmora
