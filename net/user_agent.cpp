/*
 * Turns an OS version record into the User-Agent text. BuildUserAgent first goes by the record's
 * source: Packed and Linux records return at once, while Extended ones are told apart by
 * platformId. GetUserAgent feeds it the running system's record, and OsVersionFromKernelRelease
 * makes a Linux record from a release text.
 */
#include "net/user_agent.h"

#include <cstdio>
#include <cstdlib>

#include "common/product.h"

namespace velmora {

namespace {

constexpr const char* kPrefix = "Mozilla/4.0 (compatible; VLM ";

// The second character of the service-pack text; the first is a space.
char ServicePackLetter(const std::string& servicePack) {
    // A text that is too short gives zero, which matches no letter below, so the plain name is
    // chosen.
    return servicePack.size() >= 2 ? servicePack[1] : '\0';
}

std::string WithPlatform(const std::string& platform) {
    return std::string(kPrefix) + kDottedVersion + "; " + platform;
}

std::string Dotted(uint32_t major, uint32_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// For example, 0x08930005 gives major 5, minor 0 and build 2195: "Windows NT 5.0 Build 2195".
std::string FromPacked(uint32_t packed) {
    uint32_t major = packed & 0xFF;
    uint32_t minor = (packed >> 8) & 0xFF;
    uint32_t build = (packed >> 16) & 0xFFFF;
    // The top bit selects the family and lies inside the build field, so the other branch omits
    // the build.
    if ((packed & 0x80000000u) == 0)
        return WithPlatform("Windows NT " + Dotted(major, minor) + " Build " + std::to_string(build));
    return WithPlatform("Windows Me/98/95 " + Dotted(major, minor));
}

std::string FromWindows95Family(const OsVersion& os) {
    // An unlisted major or minor gives an empty string, without even the prefix.
    if (os.major != 4) return {};
    char letter = ServicePackLetter(os.servicePack);
    switch (os.minor) {
        case 0:
            return WithPlatform(letter == 'C' || letter == 'B' ? "Windows 95 OSR2" : "Windows 95");
        case 10:
            return WithPlatform(letter == 'A' || letter == 'B' ? "Windows 98 SE" : "Windows 98");
        case 90:
            return WithPlatform("Windows ME");
        default:
            return {};
    }
}

}  // namespace

std::string BuildUserAgent(const OsVersion& os) {
    switch (os.source) {
        case OsVersion::Source::Packed:
            return FromPacked(os.packed);
        case OsVersion::Source::Linux:
            return WithPlatform(os.kernelKnown ? "Linux " + Dotted(os.major, os.minor) : "Linux");
        case OsVersion::Source::Extended:
            break;
    }
    switch (os.platformId) {
        case 0: return WithPlatform("Win32s");
        case 1: return FromWindows95Family(os);
        case 2: return WithPlatform("Windows NT " + Dotted(os.major, os.minor));
        default: return WithPlatform("Windows");
    }
}

OsVersion OsVersionFromKernelRelease(const char* release) {
    OsVersion os;
    os.source = OsVersion::Source::Linux;
    unsigned major = 0, minor = 0;
    // Both numbers must parse: null or "6" leaves kernelKnown false, and the platform reads just
    // "Linux".
    if (release && std::sscanf(release, "%u.%u", &major, &minor) == 2) {
        os.major = major;
        os.minor = minor;
        os.kernelKnown = true;
    }
    return os;
}

std::string GetUserAgent() { return BuildUserAgent(CurrentOsVersion()); }

}  // namespace velmora
