// The format of the last ringtone made, kept in a file of its own.
#include "jobs/format_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FormatMemory, RemembersTheLastFormatAndIgnoresWhatItDoesNotKnow) {
    testing::TempDir dir("velmora-format");
    const UserEnv env{(dir / "home").string(), "", (dir / "cfg").string(), ""};
    const fs::path file = dir / "cfg/velmora/ringtone-format";
    EXPECT_EQ(FormatMemoryPath(env), file.string());
    // Nothing remembered yet: the first row.
    EXPECT_EQ(RememberedFormatId(env), "mp3");
    ASSERT_TRUE(RememberFormat(env, RingtoneFormatOf("x.m4r")));
    EXPECT_EQ(Read(file), "m4r\n");
    EXPECT_EQ(RememberedFormatId(env), "m4r");
    ASSERT_TRUE(RememberFormat(env, RingtoneFormatOf("x.ogg")));
    EXPECT_EQ(RememberedFormatId(env), "ogg");
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
    // A file someone wrote by hand with something else in it.
    for (const char* text : {"flac\n", "", "m4r m4r\n", "../../etc\n"}) {
        std::ofstream(file) << text;
        EXPECT_EQ(RememberedFormatId(env), "mp3") << text;
    }
    // A link planted where the file goes is replaced, not written through.
    const fs::path target = dir / "elsewhere";
    std::ofstream(target) << "kept";
    fs::remove(file);
    fs::create_symlink(target, file);
    ASSERT_TRUE(RememberFormat(env, RingtoneFormatOf("x.ogg")));
    EXPECT_EQ(Read(target), "kept");
    EXPECT_FALSE(fs::is_symlink(file));
    // Without a config home, ~/.config.
    EXPECT_EQ(FormatMemoryPath(UserEnv{"/home/a", "", "", ""}), "/home/a/.config/velmora/ringtone-format");
    EXPECT_EQ(FormatMemoryPath(UserEnv{"/home/a", "", "relative", ""}), "/home/a/.config/velmora/ringtone-format");
    EXPECT_EQ(FormatMemoryPath(UserEnv{}), "");
}

}  // namespace
}  // namespace velmora
