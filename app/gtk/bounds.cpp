#include "app/gtk/bounds.h"

#include <algorithm>

#include "bridge/variant.h"

namespace velmora {
namespace {

int ClampSide(int64_t asked, int screen, int frame) {
    int64_t most = screen > 0 ? std::max<int64_t>(kMinDialogSide, int64_t{screen} - std::max(0, frame)) : INT32_MAX;
    return static_cast<int>(std::clamp<int64_t>(asked, kMinDialogSide, most));
}

// Length of the UTF-8 sequence that begins with `lead` (valid text assumed).
size_t SequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

WindowSize ClampDialogSize(int64_t width, int64_t height, WindowSize screen, WindowSize frame) {
    return {ClampSide(width, screen.width, frame.width), ClampSide(height, screen.height, frame.height)};
}

std::string BoundMessageText(const std::string& text) {
    // Bytes that are not UTF-8 are shown as '?', as the page boundary
    // has always shown what it cannot carry.
    const std::string valid = SanitizeUtf8(text);
    size_t chars = 0, lines = 1, i = 0;
    for (; i < valid.size(); ++chars) {
        if (chars == kMaxMessageChars) break;
        if (valid[i] == '\n' && ++lines > kMaxMessageLines) break;
        i += SequenceLength(static_cast<unsigned char>(valid[i]));
    }
    if (i >= valid.size()) return valid;
    return valid.substr(0, i) + "\xE2\x80\xA6";  // …
}

}  // namespace velmora
