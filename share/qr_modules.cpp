/*
 * Turns a text into '0'/'1' rows: libqrencode builds the symbol, whose modules are copied out
 * before it is freed.
 */
#include "share/qr_modules.h"

#include <qrencode.h>

namespace velmora {

std::vector<std::string> QrModules(const std::string& text) {
    std::vector<std::string> rows;
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!code) return rows;
    const int w = code->width;
    rows.reserve(static_cast<size_t>(w));
    for (int y = 0; y < w; ++y) {
        std::string row(static_cast<size_t>(w), '0');
        // A module is one byte of flags, and bit 0 alone says dark: 0x03 gives '1', 0x02 gives
        // '0'.
        for (int x = 0; x < w; ++x)
            if (code->data[y * w + x] & 1) row[static_cast<size_t>(x)] = '1';
        rows.push_back(std::move(row));
    }
    QRcode_free(code);
    return rows;
}

}  // namespace velmora
