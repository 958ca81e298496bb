// The ringtone's name in the person's folder: nothing is written at it
// before the whole file is there (a program killed meanwhile leaves
// nothing behind), and the file put there gets the person's usual mode,
// whether it is moved from the working folder or copied from another file
// system, never replacing anything and never following a link.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/new_file.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs.h"
#include "tests/support/wait.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A tmpfs of the test's own on a fresh folder (as root), gone with it.
struct OwnFileSystem : velmora::testing::Tmpfs {
    explicit OwnFileSystem(const fs::path& where, unsigned long flags = 0) : Tmpfs(where, 1024, flags) {}
};

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }

private:
    mode_t m_old;
};

// The program killed (SIGKILL) while ffmpeg cuts: the person's folder holds
// what it held before, and the ringtone's name can be taken again.
TEST(NewFileClaim, AProgramKilledMidCutLeavesNothingAtTheName) {
    TempDir root{"velmora-killed-cut"};
    const fs::path res = root / "program/res", work = root / "work", songs = root / "songs";
    for (const fs::path& p : {res, work, songs}) fs::create_directories(p);
    fs::permissions(work, fs::perms::owner_all);
    const fs::path cutting = root / "cutting";
    // ffmpeg writes part of the cut, says so, and goes on until it is killed
    // with the program.
    WriteText(res / "ffmpeg", "#!/bin/sh\nfor a; do last=$a; done\ncase \"$last\" in *.rtn)\n"
                              "  printf partial > \"$last\"; : > '" + cutting.string() + "'; exec sleep 60;;\n"
                              "esac\nexit 1\n");
    fs::permissions(res / "ffmpeg", fs::perms::owner_all);
    const fs::path song = songs / "Song.mp3", ring = songs / "Song - ringtone 0m00s-0m05s.mp3";
    WriteText(song, "a song");

    testing::ProgramRun victim;
    ASSERT_TRUE(victim.Start(NEW_FILE_VICTIM, {(root / "program").string(), work.string(), song.string(),
                                               ring.string()}, {}, root / "victim.log"));
    ASSERT_TRUE(testing::WaitFor([&] { return fs::exists(cutting); }, 30s)) << victim.Log();
    ASSERT_EQ(victim.Kill(), 128 + SIGKILL);

    EXPECT_EQ(Names(songs), std::vector<std::string>{"Song.mp3"}) << "something of the cut stayed";
    NewFileClaim again;
    EXPECT_TRUE(again.Claim(ring.string(), work.string())) << "the name is still taken: " << strerror(errno);
}

// A claim checks the name and the folder at once and writes nothing.
TEST(NewFileClaim, ClaimingWritesNothingAndTellsAFolderThatTakesNoFile) {
    TempDir root{"velmora-claim"};
    const fs::path folder = root / "songs";
    fs::create_directories(folder);
    {
        NewFileClaim claim;
        ASSERT_TRUE(claim.Claim((folder / "free.mp3").string(), ""));
        EXPECT_TRUE(Names(folder).empty()) << "the claim wrote at the name";
    }
    if (geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
    OwnFileSystem readOnly(root / "read-only", MS_RDONLY);
    ASSERT_TRUE(readOnly.Mounted());
    NewFileClaim claim;
    errno = 0;
    EXPECT_FALSE(claim.Claim((readOnly.Path() / "r.mp3").string(), ""));
    EXPECT_EQ(errno, EROFS);
}

// The ringtone gets 0666 less the umask wherever it is put, from a private
// working file (0600), moved on the same file system or copied to another;
// a name taken after the claim, by a file or a link, stays as it was, and
// nothing of ours stays beside it.
TEST(NewFileClaim, PlacedFileHasTheUsualModeAndReplacesNothing) {
    TempDir root{"velmora-place"};
    const fs::path work = root / "work", precious = root / "precious.txt";
    fs::create_directories(work);
    fs::permissions(work, fs::perms::owner_all);
    const fs::path sameFs = root / "songs";
    fs::create_directories(sameFs);
    std::unique_ptr<OwnFileSystem> other;
    if (geteuid() == 0) other = std::make_unique<OwnFileSystem>(root / "other");
    const bool haveOther = other && other->Mounted();

    const mode_t masks[] = {002, 022};
    for (const mode_t mask : masks) {
        for (const fs::path& folder : {sameFs, haveOther ? other->Path() : fs::path()}) {
            if (folder.empty()) continue;
            SCOPED_TRACE("umask " + std::to_string(mask) + " into " + folder.string());
            ScopedUmask scoped(mask);
            const fs::path made = work / "cut.rtn";
            const auto makeCut = [&] {
                WriteText(made, "the whole ringtone");
                chmod(made.c_str(), 0600);
            };

            makeCut();
            const fs::path ring = folder / "Ring.mp3";
            NewFileClaim claim;
            ASSERT_TRUE(claim.Claim(ring.string(), work.string()));
            ASSERT_EQ(claim.Place(made.string()), 0);
            EXPECT_EQ(ReadText(ring), "the whole ringtone");
            EXPECT_EQ(ModeOf(ring), 0666 & ~mask);

            // Taken between the claim and the placing.
            WriteText(precious, "the person's own file");
            const struct {
                const char* what;
                std::function<void(const fs::path&)> plant;
            } takers[] = {
                {"a link", [&](const fs::path& at) { fs::create_symlink(precious, at); }},
                {"a dangling link", [&](const fs::path& at) { fs::create_symlink(root / "nowhere", at); }},
                {"a file", [&](const fs::path& at) { WriteText(at, "someone's file"); }},
            };
            for (const auto& t : takers) {
                SCOPED_TRACE(t.what);
                makeCut();
                const fs::path taken = folder / "Taken.mp3";
                NewFileClaim late;
                ASSERT_TRUE(late.Claim(taken.string(), work.string()));
                t.plant(taken);
                const std::string before = fs::is_symlink(taken) ? fs::read_symlink(taken).string() : ReadText(taken);
                EXPECT_EQ(late.Place(made.string()), EEXIST);
                late.Release();
                EXPECT_EQ(fs::is_symlink(taken) ? fs::read_symlink(taken).string() : ReadText(taken), before);
                EXPECT_EQ(ReadText(precious), "the person's own file");
                EXPECT_FALSE(fs::exists(root / "nowhere"));
                EXPECT_EQ(Names(folder), (std::vector<std::string>{"Ring.mp3", "Taken.mp3"}));
                fs::remove(taken);
            }
            fs::remove(ring);
            fs::remove(made);
        }
    }
    if (!haveOther) GTEST_SKIP() << "another file system needs root to mount: only the same file system was tried";
}

}  // namespace
}  // namespace velmora
