#pragma once
// What the program says of itself and where its service lives: the version
// texts pages, requests and uploads carry, the affiliate number, and the
// service's web server with its redirect address.
#include <string>

#include "common/version.h"  // written by the build from the project version

namespace velmora {

inline constexpr const char* kVersionText = VELMORA_VERSION_TEXT;  // "300"
inline constexpr const char* kAffiliateText = "4";
inline constexpr const char* kDottedVersion = VELMORA_VERSION_DOTTED;  // "3.0.0"
inline constexpr const char* kDefaultServer = "www.velmora.example";

// Letters and digits stay, white space becomes '+', every other byte %XX.
std::string UrlEncode(const std::string& text);

// The service's web server as host[:port], from VELMORA_SERVER or the default.
std::string ServerHostPort();
// Splits host[:port]; port 80 when absent or unusable.
void SplitHostPort(const std::string& hostPort, std::string* host, int* port);

// "http://<server>/redir.php?ver=300&aff=4&where=<escaped where>"
std::string RedirectAddress(const std::string& server, const std::string& where);

}  // namespace velmora
