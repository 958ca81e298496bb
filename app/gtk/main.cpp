// Entry point.  The window layer is not there yet: say so and end.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string line = velmora::CommandLineFromArgv(args);
    std::printf("velmora: the main window is not built yet (command line: %s)\n", line.c_str());
    return 0;
}
