#pragma once
// Where the program lives and where it works: the folder of the running
// program file (never written), and the temp folder, the running copy's own
// working folder that holds the jobs' working files.
#include <string>

namespace velmora {

// Folder of the running program (from /proc/self/exe), without trailing '/'.
std::string ProgramFolderFromExe();

// The running copy's working folder with a trailing '/', as set at start-up
// (empty before).  The jobs' clean-up patterns apply to this folder alone.
std::string TempFolder();
void SetTempFolder(const std::string& folder);

}  // namespace velmora
