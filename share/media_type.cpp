#include "share/media_type.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "jobs/ringtone_formats.h"

namespace velmora {

// A ringtone is served with its format's type from the one format table; any
// other file is plain bytes to the phone.
std::string MediaTypeForFile(std::string_view fileName) {
    std::string lower(fileName);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const RingtoneFormat& f : kRingtoneFormats) {
        const std::string_view ext = f.extension;
        if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return f.mime;
    }
    return "application/octet-stream";
}

}  // namespace velmora
