// Text and numbers at the page boundary: bytes that are not UTF-8 survive a
// trip through page script, lone surrogates never cut a text short, and
// numbers read and write the same under any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bridge/variant.h"

namespace velmora {
namespace {

using script_text::FromEscapedUtf8;
using script_text::ToEscapedUtf8;

const std::string kMark = "\xEF\xB7\x90";  // U+FDD0, the escape mark

// The escape the script side writes for the lone surrogate `s`.
std::string EscapedSurrogate(char32_t s) {
    char32_t c = 0x100 + (s - 0xD800);
    std::string out = kMark;
    if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return out;
}

TEST(ScriptText, EveryByteStringSurvivesTheRoundTrip) {
    const std::string cases[] = {
        "",
        "plain.mp3",
        "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x8e\xb5.mp3",  // valid UTF-8, 2 to 4 bytes
        "/x/caf\xe9.mp3",                                 // Latin-1 name
        "\x80\xff\xc3",                                   // stray bytes, a cut sequence
        "\xed\xa0\x80",                                   // an encoded surrogate
        "\xc0\xaf",                                       // an overlong form
        "\xf4\x90\x80\x80",                               // past U+10FFFF
        kMark + "x" + kMark + kMark,                      // the mark itself
        std::string("nul\0inside", 10),
    };
    for (const std::string& bytes : cases) {
        std::string escaped;
        ToEscapedUtf8(bytes, &escaped);
        EXPECT_EQ(FromEscapedUtf8(escaped), bytes) << escaped;
    }
    // All 256 single bytes and every pair.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            std::string escaped;
            ToEscapedUtf8(bytes, &escaped);
            ASSERT_EQ(FromEscapedUtf8(escaped), bytes) << a << " " << b;
        }
}

TEST(ScriptText, EscapesOnlyWhatScriptCannotTakeAsUtf8) {
    std::string out;
    EXPECT_FALSE(ToEscapedUtf8("caf\xc3\xa9", &out));
    EXPECT_EQ(out, "caf\xc3\xa9");
    // The byte 0xE9 is the lone surrogate U+DCE9 in script.
    EXPECT_TRUE(ToEscapedUtf8("caf\xe9.mp3", &out));
    EXPECT_EQ(out, "caf" + EscapedSurrogate(0xDCE9) + ".mp3");
    EXPECT_TRUE(ToEscapedUtf8(kMark, &out));
    EXPECT_EQ(out, kMark + kMark);
}

TEST(ScriptText, LoneSurrogatesFromAPageNeverCutTheText) {
    // U+DC80..U+DCFF are bytes; any other lone surrogate becomes '?', and
    // the text after it is kept.
    EXPECT_EQ(FromEscapedUtf8("a" + EscapedSurrogate(0xD800) + "b"), "a?b");
    EXPECT_EQ(FromEscapedUtf8("a" + EscapedSurrogate(0xDBFF) + "b" + EscapedSurrogate(0xDFFF) + "c"), "a?b?c");
    EXPECT_EQ(FromEscapedUtf8(EscapedSurrogate(0xDC7F) + EscapedSurrogate(0xDC80) + EscapedSurrogate(0xDCFF) +
                              EscapedSurrogate(0xDD00)),
              "?\x80\xff?");
    // A mark that ends the text or is followed by anything else.
    EXPECT_EQ(FromEscapedUtf8("a" + kMark), "a?");
    EXPECT_EQ(FromEscapedUtf8("a" + kMark + "b"), "a?b");
}

// Numbers under a comma-decimal locale: the program's own form, always.
class NumbersUnderALocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A German locale compiled for this test (the system may have none).
        dir_ = std::filesystem::temp_directory_path() / ("velmora-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir_ / "de_DE.UTF-8"))
            GTEST_SKIP() << "localedef could not make a de_DE locale";
        setenv("LOCPATH", dir_.c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not usable";
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(NumbersUnderALocale, FormatAndParseIgnoreIt) {
    const std::pair<double, const char*> formats[] = {
        {1.5, "1.5"}, {-0.25, "-0.25"}, {100, "100"}, {0.1, "0.1"}, {1e21, "1e+21"}, {123456.789, "123456.789"},
    };
    for (const auto& [v, text] : formats) EXPECT_EQ(FormatNumber(v), text);
    const std::pair<const char*, double> parses[] = {
        {"1.5", 1.5}, {" 2.5 ", 2.5}, {"+3", 3}, {"-4e2", -400}, {"1e-3", 0.001},
    };
    for (const auto& [text, v] : parses) {
        double d = 0;
        EXPECT_TRUE(ParseNumber(text, &d)) << text;
        EXPECT_EQ(d, v) << text;
    }
    for (const char* bad : {"1,5", "", " ", "+-1", "1.5x", "0x10", "++1"}) {
        double d = 0;
        EXPECT_FALSE(ParseNumber(bad, &d)) << bad;
    }
    // Through the argument conversion a page uses.
    DispParams p;
    p.rgvarg = {Variant::Bstr("2.5"), Variant::R8(1.5)};  // last argument first
    std::string text;
    int32_t n = 0;
    EXPECT_EQ(ArgAsText(p, 0, &text), S_OK);
    EXPECT_EQ(text, "1.5");
    EXPECT_EQ(ArgAsInt(p, 1, &n), S_OK);
    EXPECT_EQ(n, 2);  // 2.5 rounds half to even
}

}  // namespace
}  // namespace velmora
