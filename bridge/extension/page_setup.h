#pragma once
// What the extension does for every frame of the program's web views: it
// reports where the keyboard focus is (for the program's key filter), and
// gives the program's own pages window.external.
#include <string>

namespace velmora {

// Starts watching new frames; the calls of window.external go to the
// program's socket at `socketPath`, and only pages under `programFolder`'s
// res/ get it.  Called once, when WebKit loads the extension.
void StartPageSetup(const std::string& socketPath, const std::string& programFolder);

}  // namespace velmora
