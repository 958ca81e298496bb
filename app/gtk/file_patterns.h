#pragma once
// The song chooser's title and filters; the filters match file names
// without regard to case.
#include <string>
#include <vector>

#include "app/texts.h"

namespace velmora {

// The filters of the song chooser, in order: description (in English, shown
// translated) and patterns.
// The first takes every kind the program reads; after the six classic kinds
// come the ones Linux users keep their music in: FLAC, Opus and AIFF (ALAC,
// Apple Lossless, comes in .m4a files, which the AAC filter already takes).
struct MediaFilter {
    const char* description;
    const char* patterns;
};
inline constexpr MediaFilter kMediaFilters[] = {
    {N_("All Supported Audio Files"), "*.mp3;*.wma;*.aac;*.m4a;*.mp4;*.ogg;*.wav;*.flac;*.opus;*.aif;*.aiff;*.aifc"},
    {N_("MPEG Layer-3 Audio Files (mp3)"), "*.mp3"},
    {N_("Windows Media Audio Files (wma)"), "*.wma"},
    {N_("Advanced Audio Coding Files (aac, m4a, mp4)"), "*.aac;*.m4a;*.mp4"},
    {N_("OGG Vorbis Audio Files (ogg)"), "*.ogg"},
    {N_("Windows Waveform Audio Files (wav)"), "*.wav"},
    {N_("FLAC Audio Files (flac)"), "*.flac"},
    {N_("Opus Audio Files (opus)"), "*.opus"},
    {N_("AIFF Audio Files (aif, aiff)"), "*.aif;*.aiff;*.aifc"},
};

inline constexpr const char* kSelectMediaTitle = N_("Select audio file to use on mobile phone as ringtone");

// "*.mp3" -> "*.[mM][pP]3" (letters become both-case classes).
std::string CaseInsensitivePattern(const std::string& pattern);

// "*.mp3;*.wma" -> {"*.mp3", "*.wma"}
std::vector<std::string> SplitPatterns(const std::string& patterns);

// Whether the file at `path` is a song the program takes: its name matches
// the patterns of the chooser's first filter ("All Supported Audio Files"),
// in any letter case.
bool IsSongFileName(const std::string& path);

}  // namespace velmora
