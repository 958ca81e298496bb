// The folders the program writes to: a working folder per running copy, the
// socket folder, the person's music folder, and files made in folders that
// others may write to.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/velmora_dlg.h"
#include "bridge/bridge_socket.h"
#include "bridge/page_origin.h"
#include "common/new_file.h"
#include "common/private_folder.h"
#include "common/program_paths.h"
#include "common/user_folders.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "velmora-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        root_ = t;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A copy that makes its working folder under `base`, writes a file in it
    // and is killed with SIGKILL: the folder stays behind.  Answers its path.
    std::string FolderOfAKilledCopy(const fs::path& base) {
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            auto f = PrivateFolder::Create(base, "run-", nullptr);
            std::string path = f ? f->Path() : "";
            if (f) std::ofstream(path + "/song-1.mp3") << "x";
            path += "\n";
            (void)!write(pipeFds[1], path.data(), path.size());
            for (;;) pause();
        }
        close(pipeFds[1]);
        std::string path;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') path += c;
        close(pipeFds[0]);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return path;
    }

    fs::path root_;
};

TEST_F(Folders, WorkingFolderIsPrivateLockedAndGoneAtTheEnd) {
    const fs::path base = root_ / "cache/velmora";
    std::string path;
    {
        std::string error;
        auto folder = PrivateFolder::Create(base, "run-", &error);
        ASSERT_TRUE(folder) << error;
        path = folder->Path();
        EXPECT_EQ(fs::path(path).parent_path(), base);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(base).permissions(), fs::perms::owner_all) << "the base is made private too";
        std::ofstream(path + "/song-1.mp3") << "x";
        fs::create_directory(path + "/sub");
        std::ofstream(path + "/sub/inner") << "x";
        // A second copy at the same time gets its own folder and leaves this one.
        auto other = PrivateFolder::Create(base, "run-", &error);
        ASSERT_TRUE(other) << error;
        EXPECT_NE(other->Path(), path);
        EXPECT_EQ(RemoveAbandonedFolders(base, "run-"), 0);
        EXPECT_TRUE(fs::exists(path + "/song-1.mp3"));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(base));
}

TEST_F(Folders, FoldersOfKilledCopiesGoAtTheNextStartAndNothingElse) {
    const fs::path base = root_ / "velmora";
    const std::string dead1 = FolderOfAKilledCopy(base), dead2 = FolderOfAKilledCopy(base);
    ASSERT_FALSE(dead1.empty());
    ASSERT_TRUE(fs::exists(dead1 + "/song-1.mp3"));
    auto live = PrivateFolder::Create(base, "run-", nullptr);
    ASSERT_TRUE(live);
    // Not ours to judge: other names, a folder without a lock that holds
    // files, and a link named like a working folder (never followed).
    fs::create_directories(base / "keep");
    fs::create_directories(base / "run-nolock");
    std::ofstream(base / "run-nolock/file") << "x";
    fs::create_directories(root_ / "victim");
    std::ofstream(root_ / "victim/lock") << "x";
    std::ofstream(root_ / "victim/data") << "x";
    fs::create_directory_symlink(root_ / "victim", base / "run-link");
    fs::create_directories(base / "run-empty");  // a copy died before locking

    EXPECT_EQ(RemoveAbandonedFolders(base, "run-"), 3);
    EXPECT_FALSE(fs::exists(dead1));
    EXPECT_FALSE(fs::exists(dead2));
    EXPECT_FALSE(fs::exists(base / "run-empty"));
    EXPECT_TRUE(fs::exists(live->Path() + "/lock"));
    EXPECT_TRUE(fs::exists(base / "run-nolock/file"));
    EXPECT_TRUE(fs::exists(base / "keep"));
    EXPECT_EQ(Names(root_ / "victim"), (std::vector<std::string>{"data", "lock"}));
}

TEST_F(Folders, SocketFolderOfAKilledCopyIsRemovedAndALongRuntimePathFallsBack) {
    const char* savedRuntime = getenv("XDG_RUNTIME_DIR");
    const std::string keep = savedRuntime ? savedRuntime : "";
    const fs::path runtime = root_ / "run";
    fs::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // A copy killed with its socket in place.
    pid_t pid = fork();
    if (pid == 0) {
        std::string path = bridge_socket::MakePrivateSocketPath(nullptr);
        if (path.empty() || bridge_socket::Listen(path, nullptr) < 0) _exit(1);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(Names(runtime).size(), 1u);
    const fs::path stale = runtime / Names(runtime)[0];
    EXPECT_TRUE(fs::exists(stale / "bridge"));

    std::string error;
    std::string path = bridge_socket::MakePrivateSocketPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_FALSE(fs::exists(stale)) << "the next start removes the killed copy's folder";
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), runtime);
    int fd = bridge_socket::Listen(path, &error);
    EXPECT_GE(fd, 0) << error;
    close(fd);
    bridge_socket::RemoveSocket(path);
    EXPECT_TRUE(fs::is_empty(runtime));

    // A runtime folder whose path leaves no room for a socket address.
    const fs::path deep = root_ / std::string(100, 'd');
    fs::create_directories(deep);
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    path = bridge_socket::MakePrivateSocketPath(&error);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_LT(path.size(), 108u);
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions(), fs::perms::owner_all);
    fd = bridge_socket::Listen(path, &error);
    EXPECT_GE(fd, 0) << error;
    close(fd);
    bridge_socket::RemoveSocket(path);
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));

    if (savedRuntime) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
}

// The folder a working or socket folder is made in, and every folder above
// it, must be one where nobody else can rename what we make: ours or root's,
// and closed to others' writes unless sticky.  A sticky folder's owner can
// still rename anything in it, so another user's sticky folder (named
// through TMPDIR or XDG_CACHE_HOME) is refused; root's (/tmp) is fine.
TEST_F(Folders, FoldersAreMadeOnlyWhereNobodyElseCanSwapThem) {
    const bool root = geteuid() == 0;
    const uid_t other = 65534;  // nobody
    auto folder = [&](const char* name, fs::perms mode, uid_t owner) {
        const fs::path p = root_ / name;
        fs::create_directories(p);
        fs::permissions(p, mode);
        if (owner != geteuid()) {
            EXPECT_EQ(chown(p.c_str(), owner, owner), 0);
        }
        return p;
    };
    const fs::perms sharedSticky = fs::perms::all | fs::perms::sticky_bit;
    struct {
        const char* name;
        fs::perms mode;
        uid_t owner;
        bool safe;
        bool needsRoot;
    } cases[] = {
        {"own", fs::perms::owner_all, geteuid(), true, false},
        {"own-sticky-shared", sharedSticky, geteuid(), true, false},
        {"own-group-writable", fs::perms::owner_all | fs::perms::group_all, geteuid(), false, false},
        {"roots-sticky", sharedSticky, 0, true, true},
        {"theirs-sticky", sharedSticky, other, false, true},
        {"theirs-closed", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec, other, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;  // giving a folder to another user needs root
        const fs::path parent = folder(c.name, c.mode, c.owner);
        // The folder itself as the base (TMPDIR), and a base below it
        // (XDG_CACHE_HOME/velmora).
        for (const fs::path& base : {parent, parent / "velmora"}) {
            std::string error;
            auto made = PrivateFolder::Create(base.string(), "run-", &error);
            EXPECT_EQ(made != nullptr, c.safe) << base;
            if (!c.safe) {
                EXPECT_EQ(error, parent.string() + " may be changed by other users");
            }
        }
    }
    if (!root) return;

    // The socket folder: another user's sticky TMPDIR is passed over.
    const char* savedRuntime = getenv("XDG_RUNTIME_DIR");
    const std::string keepRuntime = savedRuntime ? savedRuntime : "";
    const char* savedTmp = getenv("TMPDIR");
    const std::string keepTmp = savedTmp ? savedTmp : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", (root_ / "theirs-sticky").c_str(), 1);
    std::string error;
    const std::string socket = bridge_socket::MakePrivateSocketPath(&error);
    EXPECT_FALSE(socket.empty()) << error;
    EXPECT_EQ(socket.rfind((root_ / "theirs-sticky").string(), 0), std::string::npos) << socket;
    EXPECT_TRUE(fs::is_empty(root_ / "theirs-sticky"));
    if (!socket.empty()) bridge_socket::RemoveSocket(socket);
    if (savedRuntime) setenv("XDG_RUNTIME_DIR", keepRuntime.c_str(), 1);
    if (savedTmp) setenv("TMPDIR", keepTmp.c_str(), 1); else unsetenv("TMPDIR");
}

TEST(UserFolders, MusicFolderFromUserDirs) {
    struct {
        const char* text;
        const char* music;
    } cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/ann/Musik"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR=\"/srv/music/\"\n", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/My \\\"Songs\\\"\"", "/home/ann/My \"Songs\""},
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", ""},         // set to the home: none
        {"XDG_MUSIC_DIR=\"relative/x\"\n", ""},     // neither $HOME nor absolute
        {"XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_MUSIC_DIR=$HOME/x\n", ""},            // not quoted
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MusicDirFromUserDirs(c.text, "/home/ann"), c.music) << c.text;
}

TEST_F(Folders, FoldersFollowTheEnvironment) {
    UserEnv env{(root_ / "home").string(), "", "", ""};
    EXPECT_EQ(WorkingFoldersBase(env), (root_ / "home/.cache/velmora").string());
    EXPECT_EQ(RingtonesFolder(env), (root_ / "home/Music/Ringtones").string());
    env.cacheHome = (root_ / "c/").string();
    env.configHome = (root_ / "conf").string();
    fs::create_directories(root_ / "conf");
    std::ofstream(root_ / "conf/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Songs\"\n";
    EXPECT_EQ(WorkingFoldersBase(env), (root_ / "c/velmora").string());
    EXPECT_EQ(RingtonesFolder(env), (root_ / "home/Songs/Ringtones").string());
    env.cacheHome = "relative";  // ignored, as XDG asks
    EXPECT_EQ(WorkingFoldersBase(env), (root_ / "home/.cache/velmora").string());
}

// The song chooser, "Save a copy" and the ringtones folder follow one
// rule, also where XDG_MUSIC_DIR names the home itself (which means "no
// music folder"): the chooser opens the folder the ringtones go into, once
// it is there, and the home until then.
TEST_F(Folders, ChoosersOpenTheFolderOfTheRingtones) {
    const fs::path home = root_ / "home";
    fs::create_directories(root_ / "conf");
    fs::create_directories(home);
    UserEnv env{home.string() + "/", "", (root_ / "conf").string(), ""};
    struct {
        const char* userDirs;
        const char* music;  // under the home
    } cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", "Music"},
        {"XDG_MUSIC_DIR=\"$HOME\"\n", "Music"},
        {"XDG_MUSIC_DIR=\"$HOME/Songs\"\n", "Songs"},
        {"", "Music"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userDirs);
        std::ofstream(root_ / "conf/user-dirs.dirs", std::ios::trunc) << c.userDirs;
        fs::remove_all(home / c.music);
        EXPECT_EQ(RingtonesFolder(env), (home / c.music / "Ringtones").string());
        EXPECT_EQ(MusicFolderOrHome(env), home.string());
        fs::create_directories(home / c.music);
        EXPECT_EQ(MusicFolderOrHome(env), (home / c.music).string());
        EXPECT_EQ(fs::path(RingtonesFolder(env)).parent_path(), fs::path(MusicFolderOrHome(env)));
    }
}

// Someone else has put something where the program is about to write.
struct Planted {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& victim)> plant;
};

std::vector<Planted> PlantedEntries() {
    return {
        {"link to a file", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }},
        {"dangling link", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v.string() + ".new", at); }},
        {"second name of a file", [](const fs::path& at, const fs::path& v) { fs::create_hard_link(v, at); }},
    };
}

TEST_F(Folders, NewFilesNeverFollowALinkNorReplaceAFile) {
    const fs::path victim = root_ / "victim.txt";
    for (const Planted& p : PlantedEntries()) {
        SCOPED_TRACE(p.name);
        std::ofstream(victim, std::ios::trunc) << "precious";
        const fs::path at = root_ / "out.mp3";
        p.plant(at, victim);
        for (auto open : {&CreateNewFile, &CreateOrRewriteOwnFile}) {
            errno = 0;
            EXPECT_EQ(open(at.string(), O_WRONLY, 0666), -1);
            EXPECT_EQ(errno, EEXIST);
        }
        EXPECT_EQ(Text(victim), "precious");
        EXPECT_FALSE(fs::exists(victim.string() + ".new"));
        fs::remove(at);
    }
    // The program's own earlier output is emptied and reused.
    std::ofstream(root_ / "own.wav") << "earlier";
    int fd = CreateOrRewriteOwnFile((root_ / "own.wav").string(), O_WRONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(fs::file_size(root_ / "own.wav"), 0u);
}

// The ringtone's name is taken before the tool runs: a taken name starts
// nothing (the page then tries "… (2).mp3"), and whatever was there stays.
TEST_F(Folders, RingtoneNeverReplacesAFile) {
    const fs::path victim = root_ / "victim.txt";
    CVelmoraDlg dlg(root_.string());
    for (const Planted& p : PlantedEntries()) {
        SCOPED_TRACE(p.name);
        std::ofstream(victim, std::ios::trunc) << "precious";
        const fs::path out = root_ / "Song - ringtone 0m00s-0m05s.mp3";
        p.plant(out, victim);
        EXPECT_EQ(dlg.MakeRingtone((root_ / "song.mp3").string(), out.string(), 0, 500, 0, 0), 0);
        EXPECT_EQ(Text(victim), "precious");
        EXPECT_FALSE(fs::exists(victim.string() + ".new"));
        fs::remove(out);
    }
}

TEST_F(Folders, OnlyPagesUnderResThatOthersCannotChangeGetTheBridge) {
    const fs::path prog = root_ / "prog";
    fs::create_directories(prog / "res/sub");
    fs::create_directories(root_ / "work");
    for (const char* p : {"res/page.html", "res/sub/page.html", "beside.html"})
        std::ofstream(prog / p) << "<html></html>";
    std::ofstream(root_ / "work/page.html") << "<html></html>";
    struct {
        const char* rel;
        bool own;
    } cases[] = {
        {"prog/res/page.html", true},
        {"prog/res/sub/page.html", true},
        {"prog/beside.html", false},          // in the program folder, not under res/
        {"work/page.html", false},            // the working folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnPage("file://" + (root_ / c.rel).string(), prog.string()), c.own) << c.rel;
    EXPECT_TRUE(PagesRefusal(prog.string()).empty());
}

// A page loads scripts, styles and images by name from all over res/: one
// file or folder there that someone else could change makes every page
// theirs, so then no page gets the bridge, and the program says which and
// how to mend it.
TEST_F(Folders, OneFileOthersCanChangeAnywhereInResTakesTheBridgeFromEveryPage) {
    const bool root = geteuid() == 0;
    const uid_t other = 65534;  // nobody
    fs::create_directories(root_ / "open");
    fs::permissions(root_ / "open", fs::perms::all);
    fs::create_directories(root_ / "closed");
    std::ofstream(root_ / "theirs.js") << "evil()";
    if (root) {
        ASSERT_EQ(chown((root_ / "theirs.js").c_str(), other, other), 0);
    }
    std::ofstream(root_ / "shared.css") << "";
    fs::permissions(root_ / "shared.css", fs::perms::group_write, fs::perm_options::add);
    struct {
        const char* name;
        std::function<void(const fs::path& res)> change;
        const char* culprit;  // under res/; empty: nothing is refused
        const char* reason;
        bool needsRoot;
    } cases[] = {
        {"as built", [](const fs::path&) {}, "", "", false},
        {"scripts folder writable by the group",
         [](const fs::path& res) { fs::permissions(res / "js", fs::perms::group_write, fs::perm_options::add); },
         "js", "may be changed by the members of its group", false},
        {"scripts folder writable by everybody",
         [](const fs::path& res) { fs::permissions(res / "js", fs::perms::all); }, "js",
         "may be changed by every user", false},
        {"a style writable by the group",
         [](const fs::path& res) {
             fs::permissions(res / "css/velmora.css", fs::perms::group_write, fs::perm_options::add);
         },
         "css/velmora.css", "may be changed by the members of its group", false},
        {"res itself writable by the group",
         [](const fs::path& res) { fs::permissions(res, fs::perms::group_write, fs::perm_options::add); }, "",
         "may be changed by the members of its group", false},
        {"a link to a file the group may change",
         [&](const fs::path& res) { fs::create_symlink(root_ / "shared.css", res / "css/extra.css"); },
         "css/extra.css", "may be changed by the members of its group", false},
        {"a link to a missing file in a closed folder (a tool not installed)",
         [&](const fs::path& res) { fs::create_symlink(root_ / "closed/ffmpeg", res / "ffmpeg"); }, "", "", false},
        {"a link to a missing file in a folder anybody may write",
         [&](const fs::path& res) { fs::create_symlink(root_ / "open/ffmpeg", res / "ffmpeg"); }, "ffmpeg",
         "points to a file that other users may put there", false},
        {"the scripts folder of another user",
         [&](const fs::path& res) { ASSERT_EQ(chown((res / "js").c_str(), other, other), 0); }, "js",
         "belongs to another user (user id 65534)", true},
        {"a script of another user",
         [&](const fs::path& res) { ASSERT_EQ(chown((res / "js/velmora.js").c_str(), other, other), 0); },
         "js/velmora.js", "belongs to another user (user id 65534)", true},
        {"a link to a script of another user",
         [&](const fs::path& res) { fs::create_symlink(root_ / "theirs.js", res / "js/extra.js"); }, "js/extra.js",
         "belongs to another user (user id 65534)", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;  // giving a file to another user needs root
        const fs::path prog = root_ / ("prog" + std::to_string(++n));
        const fs::path res = prog / "res";
        for (const char* d : {"js", "css", "img"}) fs::create_directories(res / d);
        for (const char* f : {"selectSong.html", "js/velmora.js", "css/velmora.css", "img/logo.svg"})
            std::ofstream(res / f) << "x";
        c.change(res);
        const std::string page = "file://" + (res / "selectSong.html").string();
        const std::string refusal = PagesRefusal(prog.string());
        if (!*c.reason) {
            EXPECT_TRUE(IsOwnPage(page, prog.string()));
            EXPECT_EQ(refusal, "");
            continue;
        }
        EXPECT_FALSE(IsOwnPage(page, prog.string()));
        const fs::path culprit = *c.culprit ? res / c.culprit : res;
        const OpenEntry open = FindOpenEntry(res.string());
        EXPECT_EQ(open.path, culprit.string());
        EXPECT_EQ(open.Describe(), culprit.string() + " " + c.reason);
        // The person is told what is wrong and how to mend it.
        EXPECT_EQ(refusal.rfind("Velmora cannot show its pages: " + open.Describe() + ".", 0), 0u) << refusal;
        const bool byMode = std::string(c.reason).find("may be changed") == 0;
        if (byMode) {
            EXPECT_NE(refusal.find("chmod -R go-w '" + res.string() + "'"), std::string::npos) << refusal;
        }
        if (std::string(c.reason).find("belongs") == 0) {
            EXPECT_NE(refusal.find("chown -R "), std::string::npos) << refusal;
        }
    }
}

TEST_F(Folders, StartPageNamesTheWorkingAndRingtonesFolders) {
    const char* savedHome = getenv("HOME");
    const std::string keep = savedHome ? savedHome : "";
    const char* savedConfig = getenv("XDG_CONFIG_HOME");
    const std::string keepConfig = savedConfig ? savedConfig : "";
    setenv("HOME", (root_ / "h o#me").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "no-config").c_str(), 1);
    SetTempFolder((root_ / "w&x").string());
    CVelmoraDlg dlg("/opt/velmora");
    const std::string page = dlg.StartPage();
    SetTempFolder({});
    auto Q = [](const std::string& s) { return QueryValue(s); };
    EXPECT_EQ(page, "file:///opt/velmora/res/selectSong.html?tmp=" + Q((root_ / "w&x/").string()) +
                        "&ringtones=" + Q((root_ / "h o#me/Music/Ringtones").string()) + "&format=mp3");
    EXPECT_EQ(page.find('#'), std::string::npos);
    EXPECT_EQ(page.find(' '), std::string::npos);
    setenv("HOME", keep.c_str(), 1);
    if (savedConfig) setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace velmora
