// Velmora: the program.  GTK is set up, then the application object runs
// the main window until it closes.
#include <gtk/gtk.h>
#include <signal.h>

#include <clocale>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/gtk/window_layer.h"
#include "app/velmora_app.h"
#include "common/program_paths.h"

int main(int argc, char** argv) {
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

    std::vector<std::string> args(argv, argv + argc);
    std::string folder = velmora::ProgramFolderFromExe();
    velmora::GtkWindowLayer layer(folder);
    velmora::CVelmoraApp app;
    app.InitInstance(velmora::CommandLineFromArgv(args), layer, folder);
    return 0;
}
