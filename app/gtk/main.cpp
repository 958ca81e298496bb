// Velmora: the program.  GTK is set up, then the application object runs
// the main window until it closes.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/gtk/window_layer.h"
#include "app/velmora_app.h"
#include "common/program_paths.h"

int main(int argc, char** argv) {
    g_set_prgname("velmora");
    g_set_application_name("Velmora");
    gtk_init(&argc, &argv);

    std::vector<std::string> args(argv, argv + argc);
    std::string folder = velmora::ProgramFolderFromExe();
    velmora::GtkWindowLayer layer(folder);
    velmora::CVelmoraApp app;
    app.InitInstance(velmora::CommandLineFromArgv(args), layer, folder);
    return 0;
}
