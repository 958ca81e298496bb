/*
 * Checks the two pieces of text that go into an upload request: the User-Agent string and the
 * request path that carries the sid. The tables feed hand-built or parsed OsVersion values to
 * BuildUserAgent and compare whole strings, so a changed space or digit fails. One test ties
 * GetUserAgent to the running kernel through the same parser. No connection is made, and the tests
 * share no state, so their order does not matter.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <regex>

#include "net/upload.h"
#include "net/user_agent.h"

namespace velmora {
namespace {

OsVersion Extended(uint32_t platform, uint32_t major, uint32_t minor, const char* servicePack = "") {
    OsVersion os;
    os.source = OsVersion::Source::Extended;
    os.platformId = platform;
    os.major = major;
    os.minor = minor;
    os.servicePack = servicePack;
    return os;
}

// The low byte is the major version and the next byte the minor: 0x0A280105 gives 5 and 1, with
// 0x0A28 = 2600 above them as the build.
OsVersion Packed(uint32_t packed) {
    OsVersion os;
    os.source = OsVersion::Source::Packed;
    os.packed = packed;
    return os;
}

// The service pack letter is read per version: " C" selects OSR2 for 4.0 but leaves 4.10 as plain
// Windows 98. An empty expected string means that BuildUserAgent returns nothing at all, without
// even the common prefix, as for platform 1 with version 4.3.
TEST(UserAgent, EveryPlatformRow) {
    const std::string p = "Mozilla/4.0 (compatible; VLM 3.0.0; ";
    struct {
        OsVersion os;
        std::string expected;
    } cases[] = {
        {Extended(0, 3, 11), p + "Win32s"},
        {Extended(1, 4, 0, " C"), p + "Windows 95 OSR2"},
        {Extended(1, 4, 0, " B"), p + "Windows 95 OSR2"},
        {Extended(1, 4, 0, " A"), p + "Windows 95"},
        {Extended(1, 4, 0, ""), p + "Windows 95"},
        {Extended(1, 4, 10, " A"), p + "Windows 98 SE"},
        {Extended(1, 4, 10, " B"), p + "Windows 98 SE"},
        {Extended(1, 4, 10, " C"), p + "Windows 98"},
        {Extended(1, 4, 10, ""), p + "Windows 98"},
        {Extended(1, 4, 90, " A"), p + "Windows ME"},
        {Extended(1, 4, 3), ""},
        {Extended(1, 5, 0), ""},
        {Extended(2, 5, 1, "Service Pack 3"), p + "Windows NT 5.1"},
        {Extended(2, 10, 0), p + "Windows NT 10.0"},
        {Extended(3, 6, 2), p + "Windows"},
        // Only the packed version: NT when the top bit is clear, build from
        // the upper 16 bits.
        {Packed(0x0A280105), p + "Windows NT 5.1 Build 2600"},
        {Packed(0xC0000A04), p + "Windows Me/98/95 4.10"},
        {[] { auto os = OsVersionFromKernelRelease("6.1.0-18-amd64"); return os; }(), p + "Linux 6.1"},
        {OsVersionFromKernelRelease(nullptr), p + "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildUserAgent(c.os), c.expected) << c.expected;
}

// A release counts as known only with both a major and a minor number, so "7" is rejected whole
// and its major stays 0.
TEST(UserAgent, KernelReleaseParsing) {
    struct {
        const char* release;
        bool known;
        uint32_t major, minor;
    } cases[] = {{"6.1.0-18-amd64", true, 6, 1},   {"5.15.0", true, 5, 15},
                 {"6.18.44-fc-v1782", true, 6, 18}, {"4.19", true, 4, 19},
                 {"7", false, 0, 0},                {"", false, 0, 0},
                 {"linux", false, 0, 0}};
    for (const auto& c : cases) {
        OsVersion os = OsVersionFromKernelRelease(c.release);
        EXPECT_EQ(os.kernelKnown, c.known) << c.release;
        EXPECT_EQ(os.major, c.major) << c.release;
        EXPECT_EQ(os.minor, c.minor) << c.release;
    }
}

TEST(UserAgent, RunningSystemIsDescribedByItsKernel) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    std::string ua = GetUserAgent();
    // regex_match must cover the entire string, so nothing may follow the minor number.
    EXPECT_TRUE(std::regex_match(ua, std::regex(R"(Mozilla/4\.0 \(compatible; VLM 3\.0\.0; Linux \d+\.\d+)")))
        << ua;
    EXPECT_EQ(ua, BuildUserAgent(OsVersionFromKernelRelease(names.release)));
}

// Control bytes, space, 0x7F and '#' become %XX with uppercase hex digits. '&', '=', '%' and bytes
// from 0x80 pass unchanged, so an existing "%41" is not escaped twice.
TEST(UploadObject, EscapesOnlyWhatCannotStandInARequestLine) {
    struct {
        std::string sid, object;
    } cases[] = {
        {"abc123", "/cgi-bin/dte_upload3.cgi?sid=abc123&ver=300&aff=4"},
        {"", "/cgi-bin/dte_upload3.cgi?sid=&ver=300&aff=4"},
        {"a b", "/cgi-bin/dte_upload3.cgi?sid=a%20b&ver=300&aff=4"},
        {"x&y=z", "/cgi-bin/dte_upload3.cgi?sid=x&y=z&ver=300&aff=4"},
        {"a\r\nHost: evil", "/cgi-bin/dte_upload3.cgi?sid=a%0D%0AHost:%20evil&ver=300&aff=4"},
        {std::string("\0\t\x1f\x7f", 4), "/cgi-bin/dte_upload3.cgi?sid=%00%09%1F%7F&ver=300&aff=4"},
        {"%41/?+\xc3\xa9~", "/cgi-bin/dte_upload3.cgi?sid=%41/?+\xc3\xa9~&ver=300&aff=4"},
        {"a#b", "/cgi-bin/dte_upload3.cgi?sid=a%23b&ver=300&aff=4"},
        {"\\{}|^`\"<>..%2f/../", "/cgi-bin/dte_upload3.cgi?sid=\\{}|^`\"<>..%2f/../&ver=300&aff=4"},
    };
    for (const auto& c : cases) EXPECT_EQ(UploadObject(c.sid), c.object) << c.sid;
}

}  // namespace
}  // namespace velmora
