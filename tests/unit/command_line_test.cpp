/*
 * Checks which option and which file name CVelmoraCommandLineInfo finds in a command line. One
 * table gives the parser hand-written lines; another builds lines from argument lists with
 * CommandLineFromArgv and parses them back, so quoting and parsing have to agree. The last test
 * covers AnchorRelativeFiles, which rewrites the argument list itself rather than a line.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

#include <fstream>

#include "tests/support/temp_dir.h"

using velmora::AnchorRelativeFiles;
using velmora::CVelmoraCommandLineInfo;

namespace {

// The option is expected without its dash or slash; an empty string means that none was found.
struct Case {
    const char* line;
    const char* option;
    const char* value;
};

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ParsesFileName) {
    const Case& c = GetParam();
    CVelmoraCommandLineInfo info(c.line);
    // Starting from "stale" shows that ParseArguments overwrites both strings even when it finds
    // nothing, as for an empty line.
    std::string option = "stale", value = "stale";
    info.ParseArguments(option, value);
    EXPECT_EQ(option, c.option) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
    // A second parse starts again from the whole line.
    std::string option2, value2;
    info.ParseArguments(option2, value2);
    EXPECT_EQ(value2, value);
}

// The first word is the program and is skipped; after it the first option and the first value win.
// An unclosed quote runs to the end of the line, and a tab does not separate words. In the line of
// four quote marks, the first opens, the middle two give one quote and the last closes.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        Case{"", "", ""},
        Case{"   ", "", ""},
        Case{"velmora", "", ""},
        Case{"velmora C:\\a.mp3", "", "C:\\a.mp3"},
        Case{"\"C:\\Program Files\\Velmora\\velmora\" \"C:\\My  Music\\a b.mp3\"", "",
             "C:\\My  Music\\a b.mp3"},
        Case{"velmora /open C:\\a.mp3", "open", "C:\\a.mp3"},
        Case{"velmora -x -y", "x", ""},
        Case{"velmora a.mp3 b.mp3", "", "a.mp3"},
        Case{"velmora \"C:\\my song.mp3", "", "C:\\my song.mp3"},
        Case{"velmora \"C:\\my  song.mp3 extra", "", "C:\\my  song.mp3 extra"},
        Case{"  velmora   a.mp3  ", "", "a.mp3"},
        Case{"velmora -open", "open", ""},
        Case{"velmora \"\"", "", ""},
        Case{"velmora a\tb.mp3", "", "a\tb.mp3"},
        Case{"velmora -\"quoted opt\" file", "quoted opt", "file"},
        Case{"\"/usr/bin/vel mora\" /x \"/home/u/a b.ogg\" more", "x", "/home/u/a b.ogg"},
        // Inside quotes, a doubled quote is one quote and closes nothing.
        Case{"velmora \"/x/a\"\" b.mp3\" more", "", "/x/a\" b.mp3"},
        Case{"velmora \"\"\"\"", "", "\""},
        Case{"velmora \"a\"\"\"", "", "a\""}));

TEST(CommandLineFromArgv, AbsolutePathsAndBlanksStayValues) {
    // An unquoted word starting with a slash would be read as an option, like /open in the table
    // above, so absolute paths are quoted even without blanks. The empty argument needs its quotes
    // to remain a word at all.
    EXPECT_EQ(velmora::CommandLineFromArgv({"/opt/v/velmora", "/home/u/My Song.mp3", "x", ""}),
              "\"/opt/v/velmora\" \"/home/u/My Song.mp3\" x \"\"");
    struct {
        std::vector<std::string> argv;
        const char* value;
    } cases[] = {
        {{"/opt/v/velmora", "/home/u/a b.mp3"}, "/home/u/a b.mp3"},
        {{"/opt/v/velmora", "/home/u/a.mp3", "/home/u/b.mp3"}, "/home/u/a.mp3"},
        {{"./velmora", "song.ogg"}, "song.ogg"},
        {{"/opt/v/velmora", "-x", "/tmp/s.wav"}, "/tmp/s.wav"},
        {{"/opt/v/velmora"}, ""},
        {{"/opt/v/velmora", "/x/a\" b.mp3"}, "/x/a\" b.mp3"},
        {{"/opt/v/velmora", "\"quoted\".mp3"}, "\"quoted\".mp3"},
        {{"/opt/v/velmora", "/x/\"\" \" .ogg"}, "/x/\"\" \" .ogg"},
        {{"/opt/v/velmora", "/x/end quote\""}, "/x/end quote\""},
        {{"/opt/v/velmora", "tab\t"}, "tab\t"},
        {{"/opt/v/velmora", "/x/caf\xe9.mp3"}, "/x/caf\xe9.mp3"},
    };
    for (const auto& c : cases) {
        // Quote marks inside a name must come back unchanged, which relies on the builder writing
        // them the way the parser undoes them.
        CVelmoraCommandLineInfo info(velmora::CommandLineFromArgv(c.argv));
        std::string o, v;
        info.ParseArguments(o, v);
        EXPECT_EQ(v, c.value) << info.CommandLine();
    }
}

// A relative name of an existing file is anchored at the folder it was
// typed in; options, absolute paths and words that name no file stay.
TEST(AnchorRelativeFiles, OnlyExistingRelativeFilesAreAnchored) {
    velmora::testing::TempDir dir;
    std::ofstream(dir / "song.mp3") << "x";
    const std::string folder = dir.path().string();
    EXPECT_EQ(AnchorRelativeFiles({"velmora", "song.mp3"}, folder),
              (std::vector<std::string>{"velmora", folder + "/song.mp3"}));
    // "window" names no file in the folder, so it may be an option's value and stays. The empty
    // argument stays empty too, although joined to the folder it would name the folder itself,
    // which exists.
    EXPECT_EQ(AnchorRelativeFiles({"velmora", "-x", "window", "/abs/song.mp3", ""}, folder),
              (std::vector<std::string>{"velmora", "-x", "window", "/abs/song.mp3", ""}));
    // The program's own path is never touched.
    EXPECT_EQ(AnchorRelativeFiles({"song.mp3"}, folder), (std::vector<std::string>{"song.mp3"}));
}

}  // namespace
