#pragma once
#include <string>
#include <string_view>

namespace velmora {

// The MIME type a phone's browser is told for a ringtone file, by its
// extension; "application/octet-stream" for anything else.
std::string MediaTypeForFile(std::string_view fileName);

}  // namespace velmora
