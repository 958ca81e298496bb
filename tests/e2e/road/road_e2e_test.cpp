// The ringtone road as a person walks it: the real program with the real
// pages under a private X server, driven by real key presses and mouse
// moves, with real ffmpeg, mp3gain and ondula doing the work, a disc image
// as the CD and a loopback server as the service's web server.  A
// screenshot of every step is kept under artifacts/<test>/.
#include <gtest/gtest.h>

#include <regex>

#include "tests/cd/disc_image.h"
#include "tests/e2e/road/road_desktop.h"
#include "tests/net/loopback_server.h"

namespace velmora::e2e {
namespace {

const fs::path kProgramDir = ROAD_PROGRAM_DIR;
const fs::path kArtifacts = ROAD_ARTIFACTS;
const char* const kChooserTitle = "Select audio file to use on mobile phone as ringtone";

// Where the page sits in the window: the window is the 760 by 470 page
// with a 1-pixel margin, inside the frame GTK draws when there is no window
// manager (equal on the sides and at the bottom, the title bar on top).
struct PageOrigin {
    int x = 0, y = 0;
};

// Page coordinates of the controls the mouse test uses (the page's layout is
// fixed: 760 by 470 pixels).
constexpr int kWaveLeft = 40, kWaveWidth = 680, kOverviewHandleY = 124;
constexpr int kMakeButtonX = 652, kMakeButtonY = 414;
constexpr int kNormalizeBoxX = 563, kNormalizeBoxY = 298;
constexpr int kSendButtonX = 623, kSendButtonY = 293;

class RoadE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_x = new XServer;
        ASSERT_TRUE(s_x->Start()) << "Xvfb did not start";
    }
    static void TearDownTestSuite() {
        s_x->Stop();
        delete s_x;
        s_x = nullptr;
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_name = info->name();
        m_root = fs::temp_directory_path() / ("velmora-road-" + std::to_string(getpid()) + "-" + m_name);
        fs::remove_all(m_root);
        fs::create_directories(m_root / "songs");
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        m_shots = kArtifacts / m_name;
        fs::remove_all(m_shots);
        fs::create_directories(m_shots);
        m_desktop = std::make_unique<Desktop>(s_x->Display());
        // The tip of the day has its own test; elsewhere it stays away.
        SetSetting("TETips", "no");
    }

    void TearDown() override {
        m_run.Stop();
        if (HasFailure()) {
            Shot("failure");
            std::fprintf(stderr, "--- program output ---\n%s\n", m_run.Log().c_str());
        }
        fs::remove_all(m_root);
    }

    fs::path SettingsFolder() const {
        return m_root / "config/velmora/registry/HKEY_CURRENT_USER/Software/Velmora";
    }
    void SetSetting(const std::string& name, const std::string& value) {
        WriteText(SettingsFolder() / name, value);
    }
    std::string Setting(const std::string& name) const { return ReadText(SettingsFolder() / name); }

    std::vector<std::string> Env() const {
        std::vector<std::string> env{
            "DISPLAY=" + s_x->Display(),
            "HOME=" + (m_root / "home").string(),
            "XDG_CONFIG_HOME=" + (m_root / "config").string(),
            "XDG_RUNTIME_DIR=" + (m_root / "run").string(),
            "VELMORA_CONSOLE=1",
            "NO_AT_BRIDGE=1",
            "GTK_RECENT_FILES_ENABLED=0"};
        if (!m_server.empty()) env.push_back("VELMORA_SERVER=" + m_server);
        if (!m_cdDevices.empty()) env.push_back("VELMORA_CD_DEVICES=" + m_cdDevices);
        return env;
    }

    // Starts the program and waits for its main window and start page.
    void StartProgram(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(m_run.Start(kProgramDir / "velmora", args, Env(), m_root / "output.txt"));
        m_main = m_desktop->WaitForWindow("^Velmora$", 20s);
        ASSERT_TRUE(m_main.Found()) << "no main window\n" << m_run.Log();
        const int frame = (m_main.w - 762) / 2;
        m_page.x = m_main.x + frame + 1;
        m_page.y = m_main.y + m_main.h - frame - 1 - 470;
        FocusMain();
    }

    void FocusMain() { m_desktop->Focus(m_main); }

    void Shot(const std::string& step) {
        char name[80];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++m_shotCount, step.c_str());
        m_desktop->Screenshot(m_shots / name);
    }

    std::string WaitScreen(const std::string& screen, std::chrono::milliseconds limit = 60s) {
        return m_run.WaitForLine("velmora-road: screen " + screen, limit);
    }

    // The song chooser, used as a person does from the keyboard: type the
    // path into the location field and press Enter.
    void ChooseInFileChooser(const fs::path& song) {
        WindowBox chooser = m_desktop->WaitForWindow(kChooserTitle, 15s);
        ASSERT_TRUE(chooser.Found()) << "the song chooser did not open";
        m_desktop->Focus(chooser);
        std::this_thread::sleep_for(300ms);
        m_desktop->Keys({"ctrl+l"});
        m_desktop->Type(song.string());
        std::this_thread::sleep_for(300ms);
        Shot("chooser");
        m_desktop->Keys({"Return"});
        ASSERT_TRUE(WaitFor([&] { return m_desktop->Windows(kChooserTitle).empty(); }, 10s))
            << "the song chooser stayed open";
        FocusMain();
    }

    // "velmora-road: ringtone <start> <end> <path>" -> its parts
    struct Made {
        int start = -1, end = -1;
        fs::path path;
    };
    static Made ParseRingtoneLine(const std::string& line) {
        Made m;
        std::smatch match;
        static const std::regex re("velmora-road: ringtone (\\d+) (\\d+) (.+)$");
        if (std::regex_search(line, match, re)) {
            m.start = std::stoi(match[1]);
            m.end = std::stoi(match[2]);
            m.path = match[3].str();
        }
        return m;
    }

    // Clicks a point of the page.
    void ClickPage(int x, int y) { m_desktop->Click(m_page.x + x, m_page.y + y); }
    void DragPage(int x1, int y1, int x2, int y2) {
        m_desktop->Drag(m_page.x + x1, m_page.y + y1, m_page.x + x2, m_page.y + y2);
    }
    static int OverviewX(int cs, int length) { return kWaveLeft + cs * kWaveWidth / length; }

    // Sends the ringtone and checks that the server got exactly its bytes.
    void ExpectUploaded(const velmora::testing::LoopbackServer& server, const fs::path& ringtone) {
        ASSERT_TRUE(server.WaitForRequests(1, 30)) << "nothing reached the server";
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_TRUE(std::regex_match(r.RequestLine(),
                                     std::regex("POST /cgi-bin/dte_upload3\\.cgi\\?sid=[a-z0-9]{16}&ver=300&aff=4 HTTP/1\\.0")))
            << r.RequestLine();
        const std::string bytes = ReadText(ringtone);
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(bytes.size()));
        EXPECT_TRUE(r.body == bytes) << "the server received " << r.body.size() << " bytes, the ringtone has "
                                     << bytes.size();
    }

    static XServer* s_x;
    std::unique_ptr<Desktop> m_desktop;
    ProgramRun m_run;
    WindowBox m_main;
    PageOrigin m_page;
    fs::path m_root, m_shots;
    std::string m_name, m_server, m_cdDevices;
    int m_shotCount = 0;
};

XServer* RoadE2E::s_x = nullptr;

// The whole road from the keyboard alone: choose an MP3 in the file
// chooser, set the part with the arrow keys, normalise, make, and send.
TEST_F(RoadE2E, Mp3ToNormalisedRingtoneAndUploadByKeyboard) {
    velmora::testing::LoopbackServer server;
    m_server = server.HostPort();
    const fs::path song = m_root / "songs" / "Quiet Song.mp3";
    // 20 s of a quiet tone that swells and fades, so normalising shows.
    ASSERT_TRUE(MakeSong("aevalsrc='0.06*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.2*t))':s=44100:d=20", song,
                         {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"}));

    StartProgram();
    ASSERT_FALSE(WaitScreen("choose", 20s).empty());
    Shot("start");
    m_desktop->Keys({"Return"});  // "Choose a song…" has the focus
    ChooseInFileChooser(song);
    ASSERT_FALSE(WaitScreen("busy", 20s).empty());
    Shot("preparing");
    ASSERT_FALSE(WaitScreen("segment").empty()) << "the song was not prepared";
    Shot("part-default");

    // The start handle has the focus: 5 s on, then 0.03 s more; the end
    // handle: 3 s back, then 0.2 s on.  From 5.03 s to 17.20 s.
    m_desktop->Key("shift+Right", 5);
    m_desktop->Key("ctrl+Right", 3);
    m_desktop->Keys({"Tab"});
    m_desktop->Key("shift+Left", 3);
    m_desktop->Key("Right", 2);
    Shot("part-chosen");
    // On to "Even out the loudness" (start, end, length, Play, the box),
    // tick it, then past "Other song" to "Make ringtone".
    m_desktop->Key("Tab", 5);
    m_desktop->Keys({"space"});
    m_desktop->Key("Tab", 2);
    m_desktop->Keys({"Return"});

    Made made = ParseRingtoneLine(m_run.WaitForLine("velmora-road: ringtone ", 60s));
    ASSERT_EQ(made.start, 503);
    ASSERT_EQ(made.end, 1720);
    EXPECT_EQ(made.path, m_root / "songs" / "Quiet Song - ringtone 0m05s-0m17s.mp3");
    EXPECT_NE(m_run.WaitForLine("velmora-road: normalized ", 60s).find("normalized 100"), std::string::npos);
    ASSERT_FALSE(WaitScreen("done", 20s).empty());
    Shot("made");

    ASSERT_TRUE(fs::exists(made.path));
    EXPECT_EQ(CodecName(made.path), "mp3");
    EXPECT_NEAR(Duration(made.path), 12.17, 0.15);
    // mp3gain brought the quiet part up well above the song's own level.
    EXPECT_GT(MeanVolume(made.path), MeanVolume(song) + 6.0);
    EXPECT_EQ(Setting("TENVCheck"), "1");

    // Phone and network (remembered), then Enter sends.
    m_desktop->Keys({"shift+Tab"});
    m_desktop->Type("Test Network");
    m_desktop->Keys({"shift+Tab", "shift+Tab"});
    m_desktop->Type("Test Phone 9");
    Shot("phone");
    m_desktop->Keys({"Return"});
    EXPECT_NE(m_run.WaitForLine("velmora-road: sent ", 60s).find("sent 100"), std::string::npos);
    ASSERT_FALSE(m_run.WaitForLine("velmora-road: ok msg-send: Sent.", 10s).empty());
    Shot("sent");
    ExpectUploaded(server, made.path);
    EXPECT_EQ(Setting("TEPhone"), "Test Phone 9");
    EXPECT_EQ(Setting("TENetwork"), "Test Network");
}

// An OGG given on the command line; the part is set by dragging the
// handles with the mouse, and the buttons are clicked.
TEST_F(RoadE2E, OggFromCommandLineToRingtoneWithMouse) {
    velmora::testing::LoopbackServer server;
    m_server = server.HostPort();
    const fs::path song = m_root / "songs" / "Tune.ogg";
    ASSERT_TRUE(MakeSong("aevalsrc='0.05*sin(2*PI*330*t)*(0.5+0.5*sin(2*PI*0.1*t))':s=44100:d=40", song,
                         {"-ac", "2", "-c:a", "libvorbis", "-q:a", "3"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitScreen("segment").empty()) << "the song given on the command line was not prepared";
    const std::string songLine = m_run.Log();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(songLine, match, std::regex("velmora-road: song (\\d+) ")));
    const int length = std::stoi(match[1]);
    EXPECT_NEAR(length, 4000, 5);
    Shot("part-default");

    // The default part is 30 s from a quarter in (10 s to 40 s).  Drag the
    // start to about 4 s, then the end to about 28 s.
    DragPage(OverviewX(1000, length), kOverviewHandleY, OverviewX(400, length), kOverviewHandleY);
    DragPage(OverviewX(length, length) - 2, kOverviewHandleY, OverviewX(2800, length), kOverviewHandleY);
    Shot("part-dragged");
    ClickPage(kNormalizeBoxX, kNormalizeBoxY);
    ClickPage(kMakeButtonX, kMakeButtonY);

    Made made = ParseRingtoneLine(m_run.WaitForLine("velmora-road: ringtone ", 60s));
    ASSERT_GE(made.start, 0) << "no ringtone was made";
    EXPECT_NEAR(made.start, 400, 30);
    EXPECT_NEAR(made.end, 2800, 30);
    EXPECT_NE(m_run.WaitForLine("velmora-road: normalized ", 60s).find("normalized 100"), std::string::npos);
    ASSERT_FALSE(WaitScreen("done", 20s).empty());
    Shot("made");
    EXPECT_EQ(made.path.parent_path(), m_root / "songs");
    EXPECT_EQ(CodecName(made.path), "mp3");
    EXPECT_NEAR(Duration(made.path), (made.end - made.start) / 100.0, 0.15);
    EXPECT_GT(MeanVolume(made.path), MeanVolume(song) + 6.0);

    ClickPage(kSendButtonX, kSendButtonY);
    EXPECT_NE(m_run.WaitForLine("velmora-road: sent ", 60s).find("sent 100"), std::string::npos);
    Shot("sent");
    ExpectUploaded(server, made.path);
}

// A track of a disc image, from the keyboard: copied, cut and saved in the
// program's Ringtones folder.
TEST_F(RoadE2E, CdTrackToRingtone) {
    const auto disc = velmora::testing::WriteDiscImage(m_root, "disc", {{450}, {1125}});  // 6 s and 15 s
    m_cdDevices = disc.cue;

    StartProgram();
    ASSERT_FALSE(WaitScreen("choose", 20s).empty());
    m_desktop->Keys({"Tab", "Return"});  // "Use a CD track…"
    ASSERT_FALSE(WaitScreen("cd", 20s).empty());
    std::this_thread::sleep_for(500ms);
    Shot("tracks");
    // Past the drive list and "Look again" to the tracks; the second one.
    m_desktop->Keys({"Tab", "Tab", "Down"});
    Shot("track-2");
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(m_run.WaitForLine("velmora-road: stage Copying the track", 20s).empty());
    ASSERT_FALSE(WaitScreen("segment").empty()) << "the track was not copied and prepared";
    EXPECT_TRUE(m_run.Log().find("velmora-road: song 1500 ") != std::string::npos) << "a 15-second track";
    Shot("part-default");

    // The whole track is chosen; start 3 s in, then to "Make ringtone".
    m_desktop->Key("shift+Right", 3);
    m_desktop->Key("Tab", 8);
    m_desktop->Keys({"Return"});
    Made made = ParseRingtoneLine(m_run.WaitForLine("velmora-road: ringtone ", 60s));
    ASSERT_FALSE(WaitScreen("done", 20s).empty());
    Shot("made");
    EXPECT_EQ(made.start, 300);
    EXPECT_EQ(made.end, 1500);
    EXPECT_EQ(made.path, kProgramDir / "Ringtones" / "CD track 2 - ringtone 0m03s-0m15s.mp3");
    EXPECT_EQ(CodecName(made.path), "mp3");
    EXPECT_NEAR(Duration(made.path), 12.0, 0.15);
    fs::remove(made.path);
}

// Cancel while the song is being read: back at the start with the song kept.
TEST_F(RoadE2E, CancelledTranscode) {
    const fs::path song = m_root / "songs" / "Long.wav";
    // Eight minutes: reading it takes seconds, long enough to cancel.
    ASSERT_TRUE(MakeSong("anoisesrc=d=480:c=pink:r=22050:a=0.3", song, {"-ac", "1"}));

    StartProgram({song.string()});
    ASSERT_FALSE(m_run.WaitForLine("velmora-road: stage Reading the song", 20s).empty());
    std::this_thread::sleep_for(700ms);
    Shot("reading");
    m_desktop->Keys({"Return"});  // the focus is on Cancel
    ASSERT_FALSE(m_run.WaitForLine("velmora-road: info msg-choose: Cancelled.", 30s).empty());
    ASSERT_FALSE(WaitScreen("choose", 5s).empty());
    EXPECT_FALSE(m_run.SawSince("velmora-road: screen segment"));
    Shot("cancelled");
    EXPECT_EQ(m_run.Log().find("velmora-road: stage Drawing the waveform"), std::string::npos);
}

// A file that only looks like an MP3: a clear message and the way back.
TEST_F(RoadE2E, CorruptSourceFile) {
    const fs::path song = m_root / "songs" / "broken.mp3";
    std::string junk;
    for (int i = 0; i < 64 * 1024; ++i) junk.push_back(char((i * 7919 + 13) % 251));
    WriteText(song, junk);

    StartProgram({song.string()});
    std::string line = m_run.WaitForLine("velmora-road: error msg-choose:", 60s);
    ASSERT_FALSE(line.empty()) << "no error message";
    EXPECT_NE(line.find("could not read \u201cbroken.mp3\u201d"), std::string::npos) << line;
    ASSERT_FALSE(WaitScreen("choose", 5s).empty());
    Shot("message");
}

// The tip of the day opens on a fresh start; switched off, it stays off
// after a restart.
TEST_F(RoadE2E, TipOfTheDaySwitchedOffStaysOff) {
    fs::remove(SettingsFolder() / "TETips");
    StartProgram();
    WindowBox tip = m_desktop->WaitForWindow("Tip of the day", 20s);
    ASSERT_TRUE(tip.Found()) << "no tip of the day on a fresh start";
    std::this_thread::sleep_for(700ms);
    Shot("tip");
    m_desktop->Focus(tip);
    // "Next tip" has the focus; back past "Previous" to the box, untick, close.
    m_desktop->Keys({"shift+Tab", "shift+Tab", "space"});
    Shot("tip-unticked");
    m_desktop->Keys({"Escape"});
    ASSERT_TRUE(WaitFor([&] { return m_desktop->Windows("Tip of the day").empty(); }, 10s));
    EXPECT_EQ(Setting("TETips"), "no");
    m_run.Stop();

    StartProgram();
    ASSERT_FALSE(WaitScreen("choose", 20s).empty());
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(m_desktop->Windows("Tip of the day").empty()) << "the tip came back";
    Shot("restart");
}

}  // namespace
}  // namespace velmora::e2e
