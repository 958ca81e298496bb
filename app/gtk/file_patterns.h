#pragma once
// The song chooser's filters match file names without regard to case.
#include <string>
#include <vector>

namespace velmora {

// "*.mp3" -> "*.[mM][pP]3" (letters become both-case classes).
std::string CaseInsensitivePattern(const std::string& pattern);

// "*.mp3;*.wma" -> {"*.mp3", "*.wma"}
std::vector<std::string> SplitPatterns(const std::string& patterns);

// Whether the file at `path` is a song the program takes: its name matches
// the patterns of the chooser's first filter ("All Supported Audio Files"),
// in any letter case.
bool IsSongFileName(const std::string& path);

}  // namespace velmora
