#pragma once
// The names of the image files written next to the WAV file.
#include <cstddef>
#include <string>

namespace ondula {

// The image name for a WAV path: its last four characters (the extension)
// replaced by "-<zoom>.jpg".  A path shorter than four characters keeps all
// its characters and gets the suffix appended.
//
// output_name_size: the bytes of the name buffer, the path's length plus 6
// (or more where the name needs it: a path shorter than four characters, or
// a zoom of five digits or more).  fill_output_name writes the name, with
// its terminating zero, into a buffer of that size.
size_t output_name_size(const char* wav_path, int zoom);
void fill_output_name(char* buffer, size_t size, const char* wav_path, int zoom);
inline std::string output_name(const std::string& wav_path, int zoom) {
    std::string name(output_name_size(wav_path.c_str(), zoom), '\0');
    fill_output_name(name.data(), name.size(), wav_path.c_str(), zoom);
    name.resize(name.find('\0'));
    return name;
}

}  // namespace ondula
