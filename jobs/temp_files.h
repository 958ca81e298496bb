#pragma once
// Clean-up of the temp folder.
#include <string>

namespace velmora {

// Deletes every entry of `folder` whose name matches the shell pattern
// (e.g. "*.wav") without regard to case.  A missing folder, or an entry that
// cannot be deleted (a folder, say), is passed over in silence.
void DeleteMatching(const std::string& folder, const char* pattern);

}  // namespace velmora
