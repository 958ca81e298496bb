#pragma once
// The program's User-Agent text: a fixed prefix, the dotted product version
// and a description of the platform, left unclosed ("...; Linux 6.1").
#include <cstdint>
#include <string>

namespace velmora {

// What the platform says about its version.  The Windows forms are kept so
// the text stays what the service has always seen from those systems.
struct OsVersion {
    enum class Source {
        Extended,  // the extended query answered: platformId, major, minor, servicePack
        Packed,    // only the packed 32-bit version is known: packed
        Linux,     // the running kernel: major and minor (kernelKnown false if unreadable)
    };
    Source source = Source::Linux;
    uint32_t platformId = 0;   // 0 Win32s, 1 Windows 95 family, 2 NT family
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string servicePack;   // e.g. " A"; its second character is the letter
    uint32_t packed = 0;       // low byte major, next byte minor, upper 16 bits build
    bool kernelKnown = false;
};

// The User-Agent text for `os`.  Pure: the same record gives the same text.
std::string BuildUserAgent(const OsVersion& os);

// Reads major.minor from a kernel release text such as "6.1.0-18-amd64".
OsVersion OsVersionFromKernelRelease(const char* release);

// The running system's record (uname).
OsVersion CurrentOsVersion();

// The User-Agent text of the running system, built anew on every call.
std::string GetUserAgent();

}  // namespace velmora
