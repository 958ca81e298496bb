#pragma once
// Where the program lives: the folder of the running program file, and the
// temp folder "<program folder>/res/tmp/" beside it.
#include <string>

namespace velmora {

// Folder of the running program (from /proc/self/exe), without trailing '/'.
std::string ProgramFolderFromExe();

inline std::string TempFolder(const std::string& programFolder) {
    return programFolder + "/res/tmp/";
}

}  // namespace velmora
