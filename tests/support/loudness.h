#pragma once
// Loudness of a stretch of an audio file, as ffmpeg's volume analysis
// measures it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace velmora::testing {

// Mean volume in dBFS of `seconds` of `file` from `from` seconds (counted
// from the end when `from` is negative); 0 when ffmpeg tells none.
inline double MeanVolumeOf(const std::filesystem::path& file, double from, double seconds) {
    std::string out;
    Run({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", from < 0 ? "-sseof" : "-ss", std::to_string(from), "-t",
         std::to_string(seconds), "-i", file.string(), "-af", "volumedetect", "-f", "null", "-"},
        {}, &out);
    const auto at = out.find("mean_volume:");
    return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 12);
}

}  // namespace velmora::testing
