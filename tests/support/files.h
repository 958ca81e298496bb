#pragma once
// A file's bytes as text, and a file written whole with the folders it
// needs.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora::testing {

// The bytes of the file, or "" when it cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace velmora::testing
