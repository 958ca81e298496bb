/*
 * Runs fixed inputs through the percent encoders, the version texts, the redirect address and the
 * host and port splitter, and compares the exact results. The tests share no state and can run in
 * any order. The tables put ordinary input beside edge cases such as NUL bytes, empty text and
 * ports out of range.
 */
#include <gtest/gtest.h>

#include "common/percent_encoding.h"
#include "common/product.h"

namespace velmora {
namespace {

TEST(UrlEncode, Table) {
    struct {
        std::string in, out;
    } cases[] = {{"a b", "a+b"},       {"x/y", "x%2Fy"},        {"\xe9", "%E9"},
                 {"-_.~", "%2D%5F%2E%7E"}, {"", ""},            {"AZaz09", "AZaz09"},
                 {"\t\n\v\f\r", "+++++"},  {std::string("\0", 1), "%00"}, {"\xff", "%FF"}};
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

// The one encoder, each style on the same bytes: what stays, what becomes
// '+', what becomes %XX.
TEST(PercentEncode, StylesKeepTheirOwnBytes) {
    // The length 16 must match the literal's bytes, counting each escape as one; the NUL is added
    // separately because a plain C string would end at it.
    const std::string text = std::string("a Z9-_.~/#?&%\t\x7f\xe9", 16) + std::string("\0", 1);
    struct {
        PercentStyle style;
        const char* out;
    } cases[] = {
        {PercentStyle::Form, "a+Z9%2D%5F%2E%7E%2F%23%3F%26%25+%7F%E9%00"},
        {PercentStyle::QueryValue, "a%20Z9-_.~%2F%23%3F%26%25%09%7F%E9%00"},
        {PercentStyle::Path, "a%20Z9-_.~/%23%3F%26%25%09%7F%E9%00"},
        {PercentStyle::RequestLine, "a%20Z9-_.~/%23?&%%09%7F\xe9%00"},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentEncode(text, c.style), c.out) << static_cast<int>(c.style);
}

// The version's two forms are made from the project version: "3.0.0" and
// its numbers one after the other.
TEST(Version, TextIsTheDottedVersionsNumbers) {
    std::string numbers;
    for (const char* p = kDottedVersion; *p; ++p)
        if (*p != '.') numbers += *p;
    EXPECT_EQ(kVersionText, numbers);
    EXPECT_STREQ(kDottedVersion, VELMORA_PROJECT_VERSION);
}

TEST(RedirectAddress, BuildsTheServiceAddress) {
    // The 300 is written out here, so a new project version means changing both addresses. The
    // space shows that the last parameter is form-encoded.
    EXPECT_EQ(RedirectAddress("example.test", "faq help"),
              "http://example.test/redir.php?ver=300&aff=4&where=faq+help");
    EXPECT_EQ(RedirectAddress("example.test:8080", ""),
              "http://example.test:8080/redir.php?ver=300&aff=4&where=");
}

TEST(SplitHostPort, Table) {
    struct {
        const char* in;
        const char* host;
        int port;
    } cases[] = {{"h.test", "h.test", 80}, {"h.test:8080", "h.test", 8080},
                 {"127.0.0.1:1", "127.0.0.1", 1}, {"h:0", "h", 80}, {"h:99999", "h", 80},
                 {"h:abc", "h", 80}};
    // Port 80 stands in when the port is absent, zero, above 65535 or not a number, and the host
    // still loses its suffix: h:99999 gives h and 80.
    for (const auto& c : cases) {
        std::string host;
        int port = 0;
        SplitHostPort(c.in, &host, &port);
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

}  // namespace
}  // namespace velmora
