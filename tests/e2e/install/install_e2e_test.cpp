// `cmake --install` of this build to a fresh prefix (with a blank in its
// path, as in "My Apps"), then the installed copy: its layout, its tools,
// its desktop entry, and the program itself started under Xvfb by the
// command on the path until the start page has loaded and spoken to the
// program, then ended as a desktop ends it (SIGTERM), taking its working
// folder with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/support/temp_dir.h"

namespace velmora::e2e {
namespace {

class Install : public ::testing::Test {
protected:
    testing::TempDir m_dir{"velmora-install"};
    fs::path m_scratch = m_dir.path(), m_prefix = m_scratch / "my apps";
};

TEST_F(Install, ToAPrefixAndStartedFromThere) {
    std::string log;
    ASSERT_EQ(e2e::Run({CMAKE_COMMAND, "--install", VELMORA_BUILD_DIR, "--prefix", m_prefix.string()}, {}, &log), 0)
        << log;

    // The program folder, complete, and the command on the path leading to it.
    const fs::path folder = m_prefix / "lib/velmora";
    const fs::path command = m_prefix / "bin/velmora";
    ASSERT_TRUE(fs::is_symlink(command));
    EXPECT_EQ(fs::read_symlink(command), "../lib/velmora/velmora") << "relative, so the tree can move";
    EXPECT_EQ(fs::canonical(command), fs::canonical(folder / "velmora"));
    EXPECT_EQ(access(command.c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(folder / "extension/libvelmora-bridge.so"));
    for (const char* page : {"selectSong.html", "aboutBox.html", "helpContact.html", "helpUsage.html",
                             "helpCompatibility.html", "tipOfTheDay.html"})
        EXPECT_TRUE(fs::is_regular_file(folder / "res" / page)) << page;
    if (fs::exists(fs::path(VELMORA_PROGRAM_DIR_PATH) / "help.chm")) {
        EXPECT_TRUE(fs::is_regular_file(folder / "help.chm"));
    }
    EXPECT_FALSE(fs::exists(folder / "res/tmp")) << "working files go to each copy's own folder";
    EXPECT_FALSE(fs::exists(folder / "Ringtones")) << "ringtones go to the person's folders";
    EXPECT_FALSE(fs::exists(folder / "velmora.desktop")) << "the build's entry starts the build's copy";

    // The tools: the renderer answers with its usage, the outside tools
    // resolve and run.
    std::string usage, ffmpegText, mp3gainText;
    EXPECT_EQ(e2e::Run({(folder / "res/ondula").string()}, {}, &usage), 1);
    EXPECT_EQ(usage.rfind("Usage: ", 0), 0u) << usage;
    EXPECT_EQ(e2e::Run({(folder / "res/ffmpeg").string(), "-version"}, {}, &ffmpegText), 0);
    EXPECT_EQ(ffmpegText.rfind("ffmpeg version", 0), 0u) << ffmpegText;
    EXPECT_EQ(e2e::Run({(folder / "res/mp3gain").string(), "-v"}, {}, &mp3gainText), 0);
    EXPECT_NE(mp3gainText.find("version"), std::string::npos) << mp3gainText;

    // The desktop entry starts this copy; its icon is where desktops look.
    const std::string entry = ReadText(m_prefix / "share/applications/velmora.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + command.string() + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=velmora\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_regular_file(m_prefix / "share/icons/hicolor/scalable/apps/velmora.svg"));
    EXPECT_TRUE(fs::is_regular_file(m_prefix / "share/icons/hicolor/128x128/apps/velmora.png"));

    // The installed program, started by its command.
    XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    const fs::path config = m_scratch / "config";
    const fs::path key = config / "velmora/registry/HKEY_CURRENT_USER/Software/Velmora";
    WriteText(key / "TETips", "no");  // no tip of the day over the start page
    const fs::path out = m_scratch / "out.txt";
    const fs::path cache = m_scratch / "cache";
    ProgramRun program;
    ASSERT_TRUE(program.Start(command, {},
                              {"DISPLAY=" + x.Display(), "XDG_CONFIG_HOME=" + config.string(),
                               "XDG_CACHE_HOME=" + cache.string(),
                               "VELMORA_TRACE_SHELL=1", "VELMORA_SERVER=127.0.0.1:9", "NO_AT_BRIDGE=1",
                               "GSETTINGS_BACKEND=memory"},
                              out));
    std::string startPage = "file://" + (folder / "res/selectSong.html").string();
    for (size_t at; (at = startPage.find(' ')) != std::string::npos;) startPage.replace(at, 1, "%20");
    // Loaded, and its script has read the settings through the bridge.
    const bool started = WaitFor([&] {
        const std::string text = ReadText(out);
        return text.find("SHELL: loaded " + startPage + "?tmp=") != std::string::npos &&
               text.find("reading value for key \"TEPhone\"") != std::string::npos;
    }, 90s);
    const int stillRunning = program.WaitExit(0ms);
    program.Signal(SIGTERM);
    const int code = stillRunning < 0 ? program.WaitExit(30s) : stillRunning;
    const std::string text = ReadText(out);
    EXPECT_TRUE(started) << text;
    EXPECT_EQ(stillRunning, -1) << text;
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(ReadText(key / "TEInstDir"), folder.string()) << "the installed copy knows its folder";
    EXPECT_TRUE(fs::is_empty(cache / "velmora")) << "the working folder goes when the program ends";
}

}  // namespace
}  // namespace velmora::e2e
