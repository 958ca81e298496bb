// Velmora: the program.  GTK is set up, the running copy's working folder is
// made, then the application object runs the main window until it closes.
#include <gtk/gtk.h>
#include <signal.h>

#include <clocale>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/texts.h"
#include "app/gtk/window_layer.h"
#include "app/velmora_app.h"
#include "bridge/page_origin.h"
#include "common/private_folder.h"
#include "common/program_paths.h"
#include "common/user_folders.h"

namespace {

constexpr const char* kWorkingFolderPrefix = "run-";

// One working folder per running copy, under the person's cache folder;
// those of copies that died are removed first.
std::unique_ptr<velmora::PrivateFolder> MakeWorkingFolder() {
    const std::string base = velmora::WorkingFoldersBase(velmora::UserEnvFromProcess());
    velmora::RemoveAbandonedFolders(base, kWorkingFolderPrefix);
    std::string error;
    auto folder = velmora::PrivateFolder::Create(base, kWorkingFolderPrefix, &error);
    if (!folder) {
        std::fprintf(stderr, "velmora: no working folder: %s\n", error.c_str());
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                                _("Velmora cannot start: it could not make its working folder in %s.\n\n%s"),
                                                base.c_str(), error.c_str());
        gtk_window_set_title(GTK_WINDOW(box), "Velmora");
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
    }
    return folder;
}

// The pages get the bridge only while nobody but their owner can change
// them (IsOwnPage); when the program folder fails that, the window would stay
// blank, so the person is told which file is at fault and how to mend it.
bool PagesCanRun(const std::string& programFolder) {
    const std::string refusal = velmora::PagesRefusal(programFolder);
    if (refusal.empty()) return true;
    std::fprintf(stderr, "velmora: %s\n", refusal.c_str());
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            refusal.c_str());
    gtk_window_set_title(GTK_WINDOW(box), _("Velmora cannot start"));
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = velmora::ProgramFolderFromExe();
    velmora::UseTranslations(folder);
    // --help and --version answer on the terminal, with no window and no display.
    if (auto mode = velmora::StartModeOf({argv, argv + argc}); mode != velmora::StartMode::Run) {
        const std::string text = mode == velmora::StartMode::Help ? velmora::HelpText(argv[0]) : velmora::VersionText();
        return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    g_set_prgname("velmora");
    g_set_application_name("Velmora");
    // A peer that goes away (a page's web process, an HTTP server) must not
    // end the program by SIGPIPE: every write reports EPIPE instead, which
    // libcurl needs once its own signal handling is off.
    signal(SIGPIPE, SIG_IGN);
    gtk_init(&argc, &argv);
    // gtk_init takes the person's locale; numbers written and read as text
    // (page values, tool output, settings) stay in the one form everywhere.
    std::setlocale(LC_NUMERIC, "C");

    if (!PagesCanRun(folder)) return 1;

    auto working = MakeWorkingFolder();
    if (!working) return 1;
    velmora::SetTempFolder(working->Path());

    std::vector<std::string> args(argv, argv + argc);
    if (char* cwd = g_get_current_dir()) {
        args = velmora::AnchorRelativeFiles(std::move(args), cwd);
        g_free(cwd);
    }
    {
        velmora::GtkWindowLayer layer(folder);
        velmora::CVelmoraApp app;
        app.InitInstance(velmora::CommandLineFromArgv(args), layer, folder);
    }
    velmora::SetTempFolder({});
    return 0;  // the working folder is removed here
}
