// The Debian package as a computer's owner installs it and its users use
// it: `make deb`'s package is built and installed with dpkg, then a user
// made for the test starts two copies of /usr/bin/velmora at once under a
// private Xvfb, each with a tagged song on its command line, and makes a
// ringtone in each; a third start makes a ringtone of a CD track.  Nothing
// of the copies' working files may be left when they end, and removing the
// package leaves nothing behind.  Installing needs root: other users skip.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <regex>

#include "tests/support/disc_image.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/part_controls.h"

namespace velmora::e2e {
namespace {

const fs::path kSource = VELMORA_SOURCE_DIR;
const fs::path kPackageWork = VELMORA_PACKAGE_WORK;

// What the package puts on the system, every one of which removing it takes away.
const char* const kInstalled[] = {
    "/usr/lib/velmora",
    "/usr/bin/velmora",
    "/usr/share/applications/velmora.desktop",
    "/usr/share/icons/hicolor/scalable/apps/velmora.svg",
    "/usr/share/icons/hicolor/128x128/apps/velmora.png",
    "/usr/share/metainfo/example.velmora.Velmora.metainfo.xml",
    "/usr/share/man/man1/velmora.1.gz",
    "/usr/share/doc/velmora",
};

bool PackageInstalled() {
    std::string status;
    e2e::Run({"dpkg-query", "-W", "-f=${Status}", "velmora"}, {}, &status);
    return status.find("install ok installed") != std::string::npos;
}

// Every file and folder under `root`, relative to it.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        all.push_back(fs::relative(it->path(), root).string());
    std::sort(all.begin(), all.end());
    return all;
}

// Entries of `folder` whose names begin with `prefix`.
std::vector<std::string> Named(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The processes that run as `uid` (the program's web processes outlive it
// for a moment).
std::vector<pid_t> ProcessesOf(uid_t uid) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st;
        if (stat(e.path().c_str(), &st) == 0 && st.st_uid == uid) pids.push_back(std::stoi(name));
    }
    return pids;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "installing a package and making a user needs root";
        if (PackageInstalled()) GTEST_SKIP() << "velmora is already installed here; the test installs and removes its own";
        std::string pattern = (fs::temp_directory_path() / "velmora-package-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_scratch = pattern;
        fs::permissions(m_scratch, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        m_user = "velmora-e2e-" + std::to_string(getpid());
        m_home = m_scratch / "home";
        m_shots = kArtifacts / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_shots);
        fs::create_directories(m_shots);
    }

    void TearDown() override {
        if (m_scratch.empty()) return;
        if (HasFailure()) {
            for (auto* copy : {&m_a, &m_b, &m_cd})
                std::fprintf(stderr, "--- program output ---\n%s\n", copy->Log().c_str());
        }
        m_a.Stop();
        m_b.Stop();
        m_cd.Stop();
        if (m_userMade) {
            // The user goes once nothing of theirs runs any more.
            if (!WaitFor([&] { return ProcessesOf(m_uid).empty(); }, 20s)) {
                for (pid_t pid : ProcessesOf(m_uid)) kill(pid, SIGKILL);
                WaitFor([&] { return ProcessesOf(m_uid).empty(); }, 10s);
            }
            std::string log;
            EXPECT_EQ(e2e::Run({"userdel", "--remove", m_user}, {}, &log), 0) << log;
        }
        if (m_installed && PackageInstalled()) e2e::Run({"dpkg", "--purge", "velmora"});
        std::error_code ec;
        fs::remove_all(m_scratch, ec);
    }

    void MakeUser() {
        std::string log;
        ASSERT_EQ(e2e::Run({"useradd", "--create-home", "--home-dir", m_home.string(), "--shell", "/bin/sh",
                       "--user-group", m_user}, {}, &log), 0) << log;
        m_userMade = true;
        const passwd* pw = getpwnam(m_user.c_str());
        ASSERT_NE(pw, nullptr);
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        // Their runtime folder, as a login would make it.
        m_runtime = m_scratch / "run";
        fs::create_directories(m_runtime);
        GiveToUser(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
    }

    void GiveToUser(const fs::path& p) {
        ASSERT_EQ(lchown(p.c_str(), m_uid, m_gid), 0) << p;
        if (!fs::is_directory(fs::symlink_status(p))) return;
        for (const auto& e : fs::recursive_directory_iterator(p)) {
            ASSERT_EQ(lchown(e.path().c_str(), m_uid, m_gid), 0) << e.path();
        }
    }

    // Starts /usr/bin/velmora as the test's user.
    void StartAsUser(ProgramRun& run, const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"--reuid=" + std::to_string(m_uid), "--regid=" + std::to_string(m_gid),
                                      "--init-groups", "/usr/bin/velmora"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Empty XDG folders count as unset: the program finds its folders
        // from the home, as on a fresh login.
        ASSERT_TRUE(run.Start("/usr/bin/setpriv", argv,
                              {"DISPLAY=" + m_x.Display(), "HOME=" + m_home.string(), "USER=" + m_user,
                               "LOGNAME=" + m_user, "XDG_RUNTIME_DIR=" + m_runtime.string(), "XDG_CACHE_HOME=",
                               "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "TMPDIR=", "VELMORA_TRACE_SHELL=1",
                               "VELMORA_SERVER=127.0.0.1:9", "VELMORA_CD_DEVICES=" + m_cdDevices,
                               "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"},
                              m_scratch / (name + ".txt")));
    }

    // The main window of the copy started last: the one not in `others`.
    WindowBox WaitForNewMainWindow(const std::vector<std::string>& others) {
        WindowBox box;
        WaitFor([&] {
            for (const std::string& id : m_desktop->Windows("^Velmora$")) {
                // Window ids only: a warning of xdotool's may share its output.
                if (id.find_first_not_of("0123456789") != std::string::npos) continue;
                if (std::find(others.begin(), others.end(), id) == others.end()) {
                    box = m_desktop->Box(id);
                    return box.Found();
                }
            }
            return false;
        }, 30s);
        return box;
    }

    static std::string WaitTitle(ProgramRun& run, const std::string& what, std::chrono::milliseconds limit = 90s) {
        return run.WaitForLine("SHELL: title Velmora - " + what, limit, true);
    }

    // A picture of the screen (the installed pages carry no page probe: the
    // picture is taken as soon as the title told of the step).
    void Shot(const std::string& step) {
        m_desktop->Screenshot(m_shots / (std::to_string(++m_shotCount) + "-" + step + ".png"));
    }

    // The user's working and socket folders of copies that have ended: none.
    void ExpectNoWorkingFilesLeft(const std::string& when) {
        EXPECT_EQ(Tree(m_home / ".cache/velmora"), std::vector<std::string>{}) << when;
        EXPECT_EQ(Named(m_runtime, "velmora-"), std::vector<std::string>{}) << when;
    }

    fs::path m_scratch, m_home, m_runtime, m_shots;
    std::string m_user, m_cdDevices;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_userMade = false, m_installed = false;
    XServer m_x;
    std::unique_ptr<Desktop> m_desktop;
    ProgramRun m_a, m_b, m_cd;
    int m_shotCount = 0;
};

TEST_F(Package, InstalledForEveryUserTwoCopiesAtOnceThenRemoved) {
    // Build the package and install it.
    std::string log;
    ASSERT_EQ(e2e::Run({(kSource / "scripts/build-deb.sh").string(), kPackageWork.string()}, {}, &log), 0) << log;
    while (!log.empty() && log.back() == '\n') log.pop_back();
    const std::string deb = log.substr(log.rfind('\n') + 1);  // the script's last line
    ASSERT_TRUE(fs::is_regular_file(deb)) << log;
    ASSERT_EQ(e2e::Run({"dpkg", "--install", deb}, {}, &log), 0) << log;
    m_installed = true;
    for (const char* path : kInstalled) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists("/usr/lib/velmora/res/tmp"));
    const std::vector<std::string> programFolder = Tree("/usr/lib/velmora");

    // A user with songs of their own and a music folder named in their
    // user-dirs, and a folder of songs they may read but not write to.
    MakeUser();
    const fs::path songs = m_home / "Songs";
    const fs::path music = m_home / "Songs and Tunes";
    const fs::path shared = m_scratch / "shared songs";
    fs::create_directories(songs);
    fs::create_directories(shared);
    WriteText(m_home / ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Songs and Tunes\"\n");
    const fs::path songA = songs / "Chanson d\u2019\u00e9t\u00e9.mp3";
    const fs::path songB = shared / "Morning Walk.ogg";
    ASSERT_TRUE(MakeSong("aevalsrc='0.1*sin(2*PI*440*t)':s=44100:d=12.5", songA,
                         {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=Chanson d'\u00e9t\u00e9",
                          "-metadata", "artist=Les Essais", "-metadata", "album=Tests", "-id3v2_version", "3"}));
    ASSERT_TRUE(MakeSong("aevalsrc='0.1*sin(2*PI*330*t)':s=44100:d=10.5", songB,
                         {"-ac", "2", "-c:a", "libvorbis", "-q:a", "3", "-metadata", "title=Morning Walk",
                          "-metadata", "artist=The Testers"}));
    // A file already carrying the name that song A's ringtone would get.
    const fs::path earlier = songs / "Chanson d\u2019\u00e9t\u00e9 - ringtone 0m00s-0m12s.mp3";
    WriteText(earlier, "an earlier ringtone");
    GiveToUser(m_home);
    const auto disc = velmora::testing::WriteDiscImage(m_scratch, "disc", {{450}, {1125}});  // 6 s and 15 s
    m_cdDevices = disc.cue;
    // No tip of the day over the start page.
    WriteText(m_home / ".config/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips", "no");
    GiveToUser(m_home / ".config");

    ASSERT_TRUE(m_x.Start()) << "Xvfb did not start";
    m_desktop = std::make_unique<Desktop>(m_x.Display());

    // Two copies at once, each with its song on the command line.  Both
    // prepare their songs before either makes its ringtone: each copy's
    // clean-up would have removed the other's working song were their
    // working folders one.
    StartAsUser(m_a, "a", {songA.string()});
    StartAsUser(m_b, "b", {songB.string()});
    // Their windows, in the order they appeared (whichever copy was first).
    WindowBox win1 = WaitForNewMainWindow({});
    ASSERT_TRUE(win1.Found()) << "no main window";
    WindowBox win2 = WaitForNewMainWindow({win1.id});
    ASSERT_TRUE(win2.Found()) << "no second main window";
    ASSERT_FALSE(WaitTitle(m_a, "Choose the part for your ringtone").empty()) << "A did not prepare its song";
    ASSERT_FALSE(WaitTitle(m_b, "Choose the part for your ringtone").empty()) << "B did not prepare its song";
    Shot("both-prepared");

    const auto working = Named(m_home / ".cache/velmora", "run-");
    ASSERT_EQ(working.size(), 2u) << "one working folder per running copy";
    for (const std::string& name : working) {
        const auto st = fs::status(m_home / ".cache/velmora" / name);
        EXPECT_EQ(st.permissions(), fs::perms::owner_all) << name;
        struct stat s;
        ASSERT_EQ(stat((m_home / ".cache/velmora" / name).c_str(), &s), 0);
        EXPECT_EQ(s.st_uid, m_uid);
    }

    // Make each ringtone (from the start handle on to "Make ringtone"); the
    // window with the keyboard is the copy the keys are for, and the next
    // window gets it once this copy has begun making its ringtone.
    auto making = [&] {
        size_t n = 0;
        for (ProgramRun* copy : {&m_a, &m_b}) {
            const std::string log = copy->Log();
            if (log.find("SHELL: title Velmora - Making your ringtone") != std::string::npos ||
                log.find("SHELL: title Velmora - Your ringtone is ready") != std::string::npos)
                ++n;
        }
        return n;
    };
    size_t begun = 0;
    for (const WindowBox* win : {&win1, &win2}) {
        ASSERT_TRUE(m_desktop->FocusAndWait(*win));
        m_desktop->Key("Tab", kMake);
        m_desktop->Keys({"Return"});
        ASSERT_TRUE(WaitFor([&] { return making() > begun; }, 60s)) << "no ringtone begun";
        ++begun;
    }
    ASSERT_FALSE(WaitTitle(m_a, "Your ringtone is ready").empty()) << "A made no ringtone";
    ASSERT_FALSE(WaitTitle(m_b, "Your ringtone is ready").empty()) << "B made no ringtone";
    Shot("both-made");

    // A's went next to its song under a free name; the file that was
    // there is untouched.  B's song folder takes no new files: its ringtone
    // is in the music folder's Ringtones.
    const fs::path ringtoneA = songs / "Chanson d\u2019\u00e9t\u00e9 - ringtone 0m00s-0m12s (2).mp3";
    const fs::path ringtoneB = music / "Ringtones" / "Morning Walk - ringtone 0m00s-0m10s.mp3";
    std::vector<std::string> inSongs{songA.filename().string(), earlier.filename().string(),
                                     ringtoneA.filename().string()};
    std::sort(inSongs.begin(), inSongs.end());
    EXPECT_EQ(Named(songs, ""), inSongs);
    EXPECT_EQ(ReadText(earlier), "an earlier ringtone");
    for (const fs::path& made : {ringtoneA, ringtoneB}) {
        EXPECT_EQ(CodecName(made), "mp3") << made;
        struct stat s;
        ASSERT_EQ(stat(made.c_str(), &s), 0) << made;
        EXPECT_EQ(s.st_uid, m_uid) << "the user's own file: " << made;
    }
    // The whole songs: the names count whole seconds.
    EXPECT_NEAR(Duration(ringtoneA), 12.5, 0.2);
    EXPECT_NEAR(Duration(ringtoneB), 10.5, 0.2);
    EXPECT_EQ(Named(shared, "Morning Walk - "), std::vector<std::string>{});

    // Both end as a desktop ends them; their folders go with them.
    m_a.Stop();
    m_b.Stop();
    ExpectNoWorkingFilesLeft("after both copies ended");

    // A CD track: copied, cut and saved in the user's music folder.
    StartAsUser(m_cd, "cd", {});
    WindowBox winCd = WaitForNewMainWindow({});
    ASSERT_TRUE(winCd.Found());
    ASSERT_FALSE(WaitTitle(m_cd, "Turn your music into a ringtone", 30s).empty());
    ASSERT_TRUE(m_desktop->FocusAndWait(winCd));
    m_desktop->Keys({"Tab", "Return"});  // "Use a CD track…"
    // The page lists the drives and tracks in the same turn that shows the
    // screen and sets its title.
    ASSERT_FALSE(WaitTitle(m_cd, "Copy a track from an audio CD", 20s).empty());
    m_desktop->Keys({"Tab", "Tab", "Down", "Return"});  // the second track, copied
    ASSERT_FALSE(WaitTitle(m_cd, "Choose the part for your ringtone").empty()) << "the track was not prepared";
    m_desktop->Key("shift+Up", 3);  // the start handle 3 s on
    m_desktop->Key("Tab", kMake);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(m_cd, "Your ringtone is ready").empty()) << "no ringtone of the CD track";
    Shot("cd-made");
    const fs::path ringtoneCd = music / "Ringtones" / "CD track 2 - ringtone 0m03s-0m15s.mp3";
    EXPECT_EQ(CodecName(ringtoneCd), "mp3");
    EXPECT_NEAR(Duration(ringtoneCd), 12.0, 0.1);
    m_cd.Stop();
    ExpectNoWorkingFilesLeft("after the CD copy ended");

    // Nobody wrote into the program folder, and removing the package takes
    // everything it brought.
    EXPECT_EQ(Tree("/usr/lib/velmora"), programFolder);
    ASSERT_EQ(e2e::Run({"dpkg", "--purge", "velmora"}, {}, &log), 0) << log;
    for (const char* path : kInstalled) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    EXPECT_FALSE(PackageInstalled());
    // The user's own files stay theirs.
    EXPECT_TRUE(fs::exists(ringtoneA));
    EXPECT_TRUE(fs::exists(ringtoneCd));
}

}  // namespace
}  // namespace velmora::e2e
