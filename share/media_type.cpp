#include "share/media_type.h"

#include <algorithm>
#include <cctype>

namespace velmora {

std::string MediaTypeForFile(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    std::string ext = dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "m4r" || ext == "m4a") return "audio/mp4";
    if (ext == "ogg" || ext == "oga") return "audio/ogg";
    return "application/octet-stream";
}

}  // namespace velmora
