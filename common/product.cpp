/*
 * Builds redirect addresses and finds out which server to talk to, with an environment variable
 * taking precedence over the built-in host.
 */
#include "common/product.h"

#include <cstdlib>

#include "common/percent_encoding.h"

namespace velmora {

std::string UrlEncode(const std::string& text) { return PercentEncode(text, PercentStyle::Form); }

std::string ServerHostPort() {
    const char* env = std::getenv("VELMORA_SERVER");
    if (env && *env) return env;
    return kDefaultServer;
}

void SplitHostPort(const std::string& hostPort, std::string* host, int* port) {
    *port = 80;
    auto colon = hostPort.rfind(':');
    // A ']' after the last colon means the colon belongs to a bracketed IPv6 address: "[::1]" has
    // no port, "[::1]:8080" splits before 8080.
    if (colon == std::string::npos || hostPort.find(']', colon) != std::string::npos) {
        *host = hostPort;
        return;
    }
    *host = hostPort.substr(0, colon);
    char* end = nullptr;
    long p = std::strtol(hostPort.c_str() + colon + 1, &end, 10);
    // Trailing characters, zero or 65536 leave port 80.
    if (end && *end == '\0' && p > 0 && p < 65536) *port = static_cast<int>(p);
}

std::string RedirectAddress(const std::string& server, const std::string& where) {
    return "http://" + server + "/redir.php?ver=" + UrlEncode(kVersionText) + "&aff=" +
           UrlEncode(kAffiliateText) + "&where=" + UrlEncode(where);
}

}  // namespace velmora
