#pragma once
#include <string>
#include <vector>

namespace velmora {

// The QR code of `text` (byte mode, error correction level M) as rows of
// '1' (dark) and '0' (light) modules, without the quiet zone; empty when
// the text does not fit a QR code.
std::vector<std::string> QrModules(const std::string& text);

}  // namespace velmora
