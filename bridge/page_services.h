#pragma once
// Small page services that answer at once: version, address escaping, the
// service's redirect address and the service host.
#include <string>

namespace velmora {

inline constexpr const char* kVersionText = "300";
inline constexpr const char* kAffiliateText = "4";
inline constexpr const char* kDottedVersion = "3.0.0";
inline constexpr const char* kDefaultServer = "www.velmora.example";

// Letters and digits stay, white space becomes '+', every other byte %XX.
std::string UrlEncode(const std::string& text);

// The service's web server as host[:port], from VELMORA_SERVER or the default.
std::string ServerHostPort();
// Splits host[:port]; port 80 when absent or unusable.
void SplitHostPort(const std::string& hostPort, std::string* host, int* port);

// "http://<server>/redir.php?ver=300&aff=4&where=<escaped where>"
std::string RedirectAddress(const std::string& server, const std::string& where);

// The six filters of the song chooser, in order: description and patterns.
struct MediaFilter {
    const char* description;
    const char* patterns;
};
inline constexpr MediaFilter kMediaFilters[] = {
    {"All Supported Audio Files", "*.mp3;*.wma;*.aac;*.m4a;*.mp4;*.ogg;*.wav"},
    {"MPEG Layer-3 Audio Files (mp3)", "*.mp3"},
    {"Windows Media Audio Files (wma)", "*.wma"},
    {"Advanced Audio Coding Files (aac, m4a, mp4)", "*.aac;*.m4a;*.mp4"},
    {"OGG Vorbis Audio Files (ogg)", "*.ogg"},
    {"Windows Waveform Audio Files (wav)", "*.wav"},
};
inline constexpr const char* kSelectMediaTitle = "Select audio file to use on mobile phone as ringtone";

}  // namespace velmora
