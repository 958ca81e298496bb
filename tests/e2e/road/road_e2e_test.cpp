// The ringtone road as a person walks it: the real program with the real
// pages under a private X server, driven by real key presses and mouse
// moves, with real ffmpeg, mp3gain and ondula doing the work, a disc image
// as the CD and a loopback server as the service's web server.  The tests
// follow the start page by its title; a screenshot of every step is kept
// under artifacts/<test>/.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/support/disc_image.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/part_controls.h"
#include "tests/support/loopback_server.h"
#include "tests/support/loudness.h"
#include "tests/support/slow_wav_source.h"

namespace velmora::e2e {
namespace {

const char* const kChooserTitle = "Select audio file to use on mobile phone as ringtone";

class RoadE2E : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        fs::create_directories(m_root / "songs");
    }

    // Starts the program (in a private copy of the program folder, whose
    // pages carry the page probe) and waits for its main window.
    void StartProgram(const std::vector<std::string>& args = {}) {
        if (!fs::exists(m_root / "prog")) ProgramFolder();
        std::vector<std::string> env = m_extraEnv;
        if (!m_server.empty()) env.push_back("VELMORA_SERVER=" + m_server);
        if (!m_cdDevices.empty()) env.push_back("VELMORA_CD_DEVICES=" + m_cdDevices);
        ASSERT_TRUE(Start(m_root / "prog", args, env, m_launcher));
        ASSERT_TRUE(WaitForMain(20s).Found()) << "no main window\n" << m_run.Log();
    }

    // Waits until the start page shows the screen `screen` (its section's
    // id) with the element `focus` focused, as a person waits to see the
    // screen before pressing the next key.
    void AwaitScreen(const std::string& screen, const std::string& focus) {
        ASSERT_TRUE(WaitForPage([&](const PageState& s) { return s.Shows(screen) && s.focus == focus; }).Found())
            << "the page does not show #" << screen << " with #" << focus << " focused";
    }
    void AwaitPart() { AwaitScreen("scr-segment", "ov-start"); }
    void AwaitReady() { AwaitScreen("scr-done", "btn-send"); }

    // The start page's screens, by their headings.
    static constexpr const char* kChoose = "Turn your music into a ringtone";
    static constexpr const char* kCd = "Copy a track from an audio CD";
    static constexpr const char* kPreparing = "Preparing your song";
    static constexpr const char* kPart = "Choose the part for your ringtone";
    static constexpr const char* kMaking = "Making your ringtone";
    static constexpr const char* kReady = "Your ringtone is ready";

    // Waits for the page's title "Velmora - <what>" (exactly, or as the
    // beginning of the title when not `exact`); the title found, or empty.
    std::string WaitTitle(const std::string& what, std::chrono::milliseconds limit = 60s, bool exact = true) {
        return m_run.WaitForLine("SHELL: title Velmora - " + what, limit, exact);
    }

    // The song chooser, used as a person does from the keyboard: type the
    // path into the location field and press Enter.
    void ChooseInFileChooser(const fs::path& song) {
        WindowBox chooser = m_desktop->WaitForWindow(kChooserTitle, 15s);
        ASSERT_TRUE(chooser.Found()) << "the song chooser did not open";
        ASSERT_TRUE(m_desktop->FocusAndWait(chooser)) << "the song chooser did not take the keyboard";
        m_desktop->Keys({"ctrl+l"});
        m_desktop->Type(song.string());
        Shot("chooser");
        m_desktop->Keys({"Return"});
        ASSERT_TRUE(m_desktop->WaitUntilGone(kChooserTitle, 10s))
            << "the song chooser stayed open";
        FocusMain();
    }

    // The ringtone the page made from the song whose name begins `stem`, in
    // `folder`: "<stem> - ringtone 0m05s-0m17s.mp3" (or another extension).
    struct Made {
        fs::path path;
        int startSeconds = -1, endSeconds = -1;
    };
    static Made FindRingtone(const fs::path& folder, const std::string& stem, const std::string& ext = "mp3") {
        Made m;
        const std::regex re(" - ringtone (\\d+)m(\\d\\d)s-(\\d+)m(\\d\\d)s\\." + ext + "$");
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            std::smatch match;
            if (name.rfind(stem + " - ringtone ", 0) == 0 && std::regex_search(name, match, re)) {
                m.path = e.path();
                m.startSeconds = std::stoi(match[1]) * 60 + std::stoi(match[2]);
                m.endSeconds = std::stoi(match[3]) * 60 + std::stoi(match[4]);
            }
        }
        return m;
    }

    // Drags the overview's handle `handle` ("ov-start" or "ov-end") by its
    // grip from where it is, at the time `fromCs`, to the time `toCs`
    // (hundredths of a second of a song `length` long).
    void DragHandle(const std::string& handle, int fromCs, int toCs, int length) {
        const PageState s = WaitForPage([&](const PageState& st) { return st.Shows(handle) && st.Shows("ov-canvas"); });
        ASSERT_TRUE(s.Found()) << "no overview";
        const Rect wave = s.at.at("ov-canvas"), grip = s.at.at(handle);
        const int gripX = grip.x + grip.w / 2, gripY = grip.y + grip.h / 2;
        const int shift = (toCs - fromCs) * wave.w / length;
        const Point from = PagePoint(s, gripX, gripY), to = PagePoint(s, gripX + shift, gripY);
        m_desktop->Drag(from.x, from.y, to.x, to.y);
    }

    // An 8-second song `stem`.wav made into an MP3 ringtone by keyboard
    // (the program started on it, "Make ringtone" pressed), found in `made`;
    // the ready screen shows with "Send to my phone" focused.
    void MakeShortRingtoneByKeyboard(const std::string& stem, Made* made) {
        const fs::path song = m_root / "songs" / (stem + ".wav");
        ASSERT_TRUE(MakeSong("sine=frequency=523:sample_rate=22050:duration=8", song, {"-ac", "1"}));
        StartProgram({song.string()});
        ASSERT_FALSE(WaitTitle(kPart).empty());
        AwaitPart();
        m_desktop->Key("Tab", kMake);  // from the start handle to "Make ringtone"
        m_desktop->Keys({"Return"});
        ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
        AwaitReady();
        *made = FindRingtone(m_root / "songs", stem);
        ASSERT_TRUE(fs::exists(made->path));
    }

    // A short song made into a ringtone by keyboard and sent to `server`,
    // until the server has read a quarter of it (and more sits in its
    // buffers); `size` is the ringtone's.
    void SendShortRingtoneUntilAQuarterIsRead(const velmora::testing::LoopbackServer& server, size_t* size) {
        m_server = server.HostPort();
        Made made;
        MakeShortRingtoneByKeyboard("Short", &made);
        if (HasFatalFailure()) return;
        *size = fs::file_size(made.path);

        m_desktop->Keys({"Return"});  // "Send to my phone" has the focus
        ASSERT_FALSE(WaitTitle("Sending your ringtone - Sending to the Velmora server", 20s).empty());
        // A quarter read by the server, and more in its buffers.
        velmora::testing::WaitFor([&] { return server.BytesReceived() >= *size / 4; }, 30s, 20ms);
    }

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

    // From the part screen's control `from`, by keyboard: a fade in over 1 s
    // (the third choice) and a fade out over 0.5 s (the second); the focus
    // stays on the fade out.
    void ChooseFades(PartControl from) {
        m_desktop->Key("Tab", kFadeIn - from);
        m_desktop->Keys({"Down", "Down"});
        m_desktop->Key("Tab", kFadeOut - kFadeIn);
        m_desktop->Keys({"Down"});
    }

    // The screen as a picture of RGB pixels (a screenshot kept as PPM).
    struct Picture {
        int w = 0, h = 0;
        std::string rgb;
        bool Load(const fs::path& file) {
            const std::string data = ReadText(file);
            int maxval = 0, used = 0;
            if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3) return false;
            rgb = data.substr(static_cast<size_t>(used) + 1);
            if (maxval > 255) {  // two bytes a value, the high one first
                for (size_t i = 0; 2 * i < rgb.size(); ++i) rgb[i] = rgb[2 * i];
                rgb.resize(rgb.size() / 2);
            }
            return rgb.size() >= static_cast<size_t>(w) * h * 3;
        }
        const unsigned char* At(int x, int y) const {
            return reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * w + x) * 3;
        }
    };
    // The close-up's box on the screen (its canvas).
    ViewArea Closeup() const {
        const PageState s = WaitForPage([](const PageState& st) { return st.Shows("fine-canvas"); });
        EXPECT_TRUE(s.Found()) << "no close-up";
        if (!s.Found()) return {};
        const Rect r = s.at.at("fine-canvas");
        const Point p = PagePoint(s, r.x, r.y);
        return {p.x, p.y, r.w, r.h};
    }
    // A screenshot as a picture, kept beside the others as well.
    Picture Grab(const std::string& step) {
        Shot(step);
        Picture p;
        const fs::path file = m_root / (step + ".ppm");
        EXPECT_TRUE(m_desktop->Screenshot(file));
        EXPECT_TRUE(p.Load(file)) << "no screenshot";
        return p;
    }
    // For each column of the close-up, how many of its rows the waveform's
    // yellow covers (the part's edges, a row at the top and bottom, left
    // out).
    std::vector<int> CloseupColumns(const Picture& p) const {
        const ViewArea fine = Closeup();
        const int middle = fine.y + fine.h / 2;
        std::vector<int> cover;
        for (int x = fine.x; x < fine.x + fine.w; ++x) {
            int n = 0;
            for (int y = middle - 36; y <= middle + 36; ++y) {
                const unsigned char* c = p.At(x, y);
                if (c[0] > 170 && c[1] > 140 && c[2] < 120) ++n;
            }
            cover.push_back(n);
        }
        return cover;
    }
    // Pixels of the fades' blue line in columns [x1, x2) of the close-up.
    int EnvelopePixels(const Picture& p, int x1, int x2) const {
        const ViewArea fine = Closeup();
        const int middle = fine.y + fine.h / 2;
        int n = 0;
        for (int x = fine.x + x1; x < fine.x + x2; ++x)
            for (int y = middle - 40; y < middle + 40; ++y) {
                const unsigned char* c = p.At(x, y);
                if (c[2] > 200 && c[0] < 170 && c[1] > 150) ++n;
            }
        return n;
    }

    // A session bus of the test's own, started in `bus`; its socket, or
    // nothing when it did not start.
    fs::path StartSessionBus(velmora::testing::ProgramRun& bus) {
        const fs::path socket = m_root / "run" / "bus";
        WriteText(m_root / "bus.conf",
                  "<busconfig><type>session</type><listen>unix:path=" + socket.string() + "</listen>"
                  "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                  "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>");
        if (!bus.Start("/usr/bin/dbus-daemon", {"--config-file=" + (m_root / "bus.conf").string(), "--nofork"}, {},
                       m_root / "bus.txt"))
            return {};
        velmora::testing::WaitFor([&] { return fs::exists(socket); }, 5s, 50ms);
        return fs::exists(socket) ? socket : fs::path();
    }

    std::string m_server, m_cdDevices;
    std::vector<std::string> m_launcher, m_extraEnv;
};

// The start page's pure rules (times, limits, the part's placement, keys,
// zoom, the ruler) in the program's own browser engine: a test page that
// loads the page's script files runs its table of cases as the start page
// of a private program folder and reports the cases that failed.
TEST_F(RoadE2E, PageRulesHoldInTheBrowserEngine) {
    const fs::path prog = ProgramFolder(kPages / "rules.html");
    fs::copy(kProgramDir / "res/js", prog / "res/js", fs::copy_options::recursive);

    ASSERT_TRUE(Start(prog));
    const std::string line = m_run.WaitForLine("SHELL: title VELMORA-E2E ", 30s);
    ASSERT_FALSE(line.empty()) << "the rules page did not report\n" << m_run.Log();
    EXPECT_NE(line.find("\"mode\":\"rules\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"failed\":[]"), std::string::npos) << line;
}

// The whole road from the keyboard alone: choose an MP3 in the file
// chooser, set the part with the arrow keys, normalise, make, and send.
TEST_F(RoadE2E, Mp3ToNormalisedRingtoneAndUploadByKeyboard) {
    velmora::testing::LoopbackServer server;
    m_server = server.HostPort();
    const fs::path song = m_root / "songs" / "Quiet Song.mp3";
    // 20 s of a quiet tone that swells and fades, so normalising shows,
    // tagged as music is: ID3v2 with a title, an artist and a front cover.
    ASSERT_TRUE(MakeSong("aevalsrc='0.06*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.2*t))':s=44100:d=20", song,
                         {"-f", "lavfi", "-i", "testsrc=size=300x300:rate=1:duration=1", "-map", "0:a", "-map",
                          "1:v", "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-ac", "2",
                          "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-metadata",
                          "title=Quiet Song", "-metadata", "artist=Zo\u00eb & the \u00d8resund Quartet",
                          "-metadata", "album=Nuits", "-metadata:s:v", "comment=Cover (front)"}));

    StartProgram();
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    Shot("start");
    m_desktop->Keys({"Return"});  // "Choose a song…" has the focus
    ChooseInFileChooser(song);
    ASSERT_FALSE(WaitTitle(kPreparing + std::string(" - Reading the song"), 20s).empty());
    Shot("preparing");
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the song was not prepared";
    Shot("part-default");

    // The whole 20 s are chosen and the start handle has the focus: 5 s on
    // (Shift+Up: a second), then 0.03 s more; the end handle: 3 s back, then
    // 0.2 s on.  From 5.03 s to 17.20 s.
    m_desktop->Key("shift+Up", 5);
    m_desktop->Key("ctrl+Right", 3);
    m_desktop->Keys({"Tab"});
    m_desktop->Key("shift+Down", 3);
    m_desktop->Key("Right", 2);
    Shot("part-chosen");
    // On to "Even out the loudness", tick it, then on to "Make ringtone".
    m_desktop->Key("Tab", kNormalize - kEndHandle);
    m_desktop->Keys({"space"});
    m_desktop->Key("Tab", kMake - kNormalize);
    m_desktop->Keys({"Return"});

    ASSERT_FALSE(WaitTitle(kMaking + std::string(" - Evening out the loudness")).empty());
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    // No message follows the ready screen: what must not happen is given
    // the page's next paint and a moment more.
    AwaitReady();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(m_run.SawSince("SHELL: title Velmora - Your ringtone is ready - ")) << m_run.Log();
    Shot("made");

    Made made = FindRingtone(m_root / "songs", "Quiet Song");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(made.path.filename(), "Quiet Song - ringtone 0m05s-0m17s.mp3");
    EXPECT_EQ(CodecName(made.path), "mp3");
    EXPECT_NEAR(Duration(made.path), 12.17, 0.08);
    // mp3gain brought the quiet tone up well above the song's own level.
    EXPECT_GT(MeanVolume(made.path), MeanVolume(song) + 6.0);
    EXPECT_EQ(Setting("TENVCheck"), "1");

    // Phone and network (remembered), then Enter sends.
    m_desktop->Keys({"shift+Tab"});
    m_desktop->Type("Test Network");
    m_desktop->Keys({"shift+Tab", "shift+Tab"});
    m_desktop->Type("Test Phone 9");
    Shot("phone");
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle("Sending your ringtone - Sending to the Velmora server", 20s).empty());
    ASSERT_FALSE(WaitTitle(kReady + std::string(" - Sent")).empty()) << "not sent";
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
    const int length = 4000;  // hundredths of a second

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the song given on the command line was not prepared";
    Shot("part-default");

    // The default part is 30 s from a quarter in (10 s to 40 s).  Drag the
    // start to about 4 s, then the end to about 28 s.
    DragHandle("ov-start", 1000, 400, length);
    DragHandle("ov-end", length, 2800, length);
    Shot("part-dragged");
    Click("chk-normalize");
    Click("btn-make");

    ASSERT_FALSE(WaitTitle(kMaking + std::string(" - Evening out the loudness")).empty()) << "not normalised";
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Shot("made");
    Made made = FindRingtone(m_root / "songs", "Tune");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_NEAR(made.startSeconds, 4, 1);
    EXPECT_NEAR(made.endSeconds, 28, 1);
    EXPECT_EQ(CodecName(made.path), "mp3");
    EXPECT_NEAR(Duration(made.path), made.endSeconds - made.startSeconds, 1.1);
    EXPECT_GT(MeanVolume(made.path), MeanVolume(song) + 6.0);

    Click("btn-send");
    ASSERT_FALSE(WaitTitle(kReady + std::string(" - Sent")).empty()) << "not sent";
    Shot("sent");
    ExpectUploaded(server, made.path);
}

// The close-up zoomed in with Ctrl and the wheel and with the + button, then
// a new part dragged out on it with the mouse: the part follows the close-up's
// zoomed scale.
TEST_F(RoadE2E, ZoomedCloseupAndDraggedOutPart) {
    const fs::path song = m_root / "songs" / "Three Minutes.wav";
    ASSERT_TRUE(MakeSong("aevalsrc='0.3*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*0.25*t))':s=22050:d=180", song,
                         {"-ac", "1"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the song was not prepared";
    AwaitPart();
    Shot("part-default");

    // The default part is 0:45 to 1:15, and the close-up shows it with a
    // quarter of it on each side: 45 s from 0:37.50.  Ctrl and the wheel over
    // the middle of the close-up halve that around 1:00, and the + button
    // halves it again around its middle: 11.25 s from 0:54.375.
    const ViewArea fine = Closeup();
    m_desktop->Xdotool({"mousemove", "--sync", std::to_string(fine.x + fine.w / 2),
                        std::to_string(fine.y + fine.h / 2)});
    m_desktop->Xdotool({"keydown", "ctrl"});
    m_desktop->Xdotool({"click", "4"});
    m_desktop->Xdotool({"keyup", "ctrl"});
    Shot("zoomed-by-wheel");
    Click("btn-zoom-in");
    Shot("zoomed-by-button");

    // From 60 to 460 pixels into the close-up: 55.37 s to 61.99 s.
    m_desktop->Drag(fine.x + 60, fine.y + fine.h / 2, fine.x + 460, fine.y + fine.h / 2);
    Shot("new-part");
    // The wheel alone scrolls the close-up on; the part stays.
    m_desktop->Xdotool({"click", "--repeat", "3", "5"});
    Shot("scrolled-by-wheel");
    Click("btn-make");
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Shot("made");

    Made made = FindRingtone(m_root / "songs", "Three Minutes");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(made.startSeconds, 55);
    EXPECT_EQ(made.endSeconds, 61);
    EXPECT_NEAR(Duration(made.path), 6.62, 0.1);
}

// The part screen from the keyboard alone: Shift+Tab from the first control
// goes round to the last one in the page, zoom with the + key, times typed
// into the fields (one past the 40 s limit, where the handle stops), Fit,
// the listening buttons, Loop, the fades, and Make.
TEST_F(RoadE2E, PartScreenByKeyboardOnly) {
    const fs::path song = m_root / "songs" / "Minute.wav";
    ASSERT_TRUE(MakeSong("aevalsrc='0.3*sin(2*PI*330*t)*(0.5+0.5*sin(2*PI*0.2*t))':s=22050:d=60", song, {"-ac", "1"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the song was not prepared";
    AwaitPart();
    Shot("part-default");

    // Shift+Tab from the start handle stays in the page: it reaches "About",
    // the last control, which Enter opens.
    m_desktop->Keys({"shift+Tab"});
    Shot("wrapped-to-last");
    m_desktop->Keys({"Return"});
    WindowBox about = m_desktop->WaitForWindow("About Velmora", 20s);
    ASSERT_TRUE(about.Found()) << "Shift+Tab left the page";
    // Its page loads after the window shows.
    ASSERT_TRUE(WaitForPage([](const PageState&) { return true; }, 20s, "aboutBox.html").Found());
    m_desktop->Focus(about);
    m_desktop->Keys({"Escape"});
    ASSERT_TRUE(m_desktop->WaitUntilGone("About Velmora", 10s));
    FocusMain();
    WaitUntilPainted();

    // Tab goes round to the start handle again; zoom in on it.
    m_desktop->Keys({"Tab"});
    m_desktop->Keys({"plus"});
    Shot("zoomed-on-start");

    // A typed start moves the part (0:15 to 0:45) there, keeping its 30 s:
    // 0:04 to 0:34.  An end 46 s after that start takes the start along to
    // 40 s before it, and says why: 0:10 to 0:50.  A length of 10 s moves
    // the end: 0:10 to 0:20.  The start typed again (the field is entered
    // from the keyboard, which selects its text): 0:21.50 to 0:31.50.
    m_desktop->Key("Tab", kStartField - kStartHandle);
    m_desktop->Type("0:04");
    m_desktop->Keys({"Return"});
    m_desktop->Key("Tab", kEndField - kStartField);
    m_desktop->Type("0:50");
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kPart + std::string(" - A ringtone lasts at most 40.00 s"), 10s).empty())
        << "no word of the start following the end";
    Shot("start-followed");
    m_desktop->Key("Tab", kLengthField - kEndField);
    m_desktop->Type("10");
    m_desktop->Keys({"Return"});
    m_desktop->Key("shift+Tab", kLengthField - kStartField);
    m_desktop->Type("0:21.50");
    m_desktop->Keys({"Return"});
    Shot("times-typed");

    m_desktop->Key("Tab", kZoomFit - kStartField);
    m_desktop->Keys({"Return"});
    m_desktop->Key("Tab", kLastSeconds - kZoomFit);
    m_desktop->Keys({"Return"});
    Shot("last-seconds");
    m_desktop->Key("Tab", kLoop - kLastSeconds);
    m_desktop->Keys({"space"});
    ChooseFades(kLoop);
    Shot("options");
    m_desktop->Key("Tab", kMake - kFadeOut);
    Shot("on-make");
    m_desktop->Keys({"Return"});

    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Shot("made");
    Made made = FindRingtone(m_root / "songs", "Minute");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(made.path.filename(), "Minute - ringtone 0m21s-0m31s.mp3");
    EXPECT_NEAR(Duration(made.path), 10.0, 0.08);
}

// The whole part moved from the keyboard and the moves taken back and done
// again: Shift+→ moves it 0.1 s, Ctrl+Shift+→ 1 s, from any control but the
// text fields; Ctrl+Z and Ctrl+Shift+Z undo and redo, as the page's own
// keys (the program lets them through outside a field).
TEST_F(RoadE2E, PartMovedWithShiftArrowsThenUndoneAndRedone) {
    const fs::path song = m_root / "songs" / "Sixty.wav";
    ASSERT_TRUE(MakeSong("aevalsrc='0.3*sin(2*PI*330*t)':s=22050:d=60", song, {"-ac", "1"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the song was not prepared";
    AwaitPart();
    // 0:15 to 0:45; on the start handle 0.5 s on, then from the Play button
    // 3 s on: 0:18.50 to 0:48.50.
    m_desktop->Key("shift+Right", 5);
    m_desktop->Key("Tab", kPlay - kStartHandle);
    m_desktop->Key("ctrl+shift+Right", 3);
    Shot("moved");
    // Two steps back (0:16.50), one again (0:17.50).
    m_desktop->Key("ctrl+z", 2);
    m_desktop->Keys({"ctrl+shift+z"});
    Shot("undone-redone");
    m_desktop->Key("Tab", kMake - kPlay);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Made made = FindRingtone(m_root / "songs", "Sixty");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(made.path.filename(), "Sixty - ringtone 0m17s-0m47s.mp3");
    EXPECT_NEAR(Duration(made.path), 30.0, 0.08);
}

// A song of one second, the shortest ringtone: the part is the whole song,
// the close-up shows it whole, and the ringtone is made.
TEST_F(RoadE2E, OneSecondSongIsTakenWhole) {
    const fs::path song = m_root / "songs" / "Blip.wav";
    ASSERT_TRUE(MakeSong("sine=frequency=660:sample_rate=22050:duration=1", song, {"-ac", "1"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the song was not prepared";
    AwaitPart();
    Shot("part-default");
    m_desktop->Key("Tab", kMake);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Made made = FindRingtone(m_root / "songs", "Blip");
    ASSERT_TRUE(fs::exists(made.path));
    EXPECT_EQ(made.path.filename(), "Blip - ringtone 0m00s-0m01s.mp3");
    EXPECT_NEAR(Duration(made.path), 1.0, 0.08);
}

// No server to take the ringtone: the page says so, and the ringtone
// stays saved for another try.
TEST_F(RoadE2E, FailedUploadIsToldHonestly) {
    m_server = "127.0.0.1:" + std::to_string(velmora::testing::ClosedPort());
    Made made;
    ASSERT_NO_FATAL_FAILURE(MakeShortRingtoneByKeyboard("Short", &made));
    m_desktop->Keys({"Return"});  // "Send to my phone" has the focus
    ASSERT_FALSE(WaitTitle(kReady + std::string(" - The ringtone was not sent"), 60s).empty())
        << "no failure message";
    Shot("not-sent");
    EXPECT_TRUE(fs::exists(made.path));
    EXPECT_EQ(m_run.Log().find("Velmora - Your ringtone is ready - Sent"), std::string::npos);
}

// A send cancelled before the server has taken every byte ends at once,
// and the server never gets the whole ringtone; a server that refuses it
// is named with its answer.  The server takes a few kilobytes at a time,
// and answers 500.
TEST_F(RoadE2E, CancelledOrRefusedUploadIsToldAsItIs) {
    auto behaviour = velmora::testing::Sipping(2048, 200ms);
    behaviour.reply = [](const velmora::testing::ReceivedRequest&) {
        return velmora::testing::HttpReply(500, "Internal Server Error", "broken");
    };
    velmora::testing::LoopbackServer server(behaviour);
    size_t size = 0;
    ASSERT_NO_FATAL_FAILURE(SendShortRingtoneUntilAQuarterIsRead(server, &size));
    m_desktop->Keys({"Escape"});
    Shot("cancelling");
    ASSERT_FALSE(WaitTitle(kReady + std::string(" - Cancelled"), 20s).empty()) << "not told it was cancelled";
    Shot("cancelled");
    ASSERT_TRUE(server.WaitForRequests(1, 5));
    EXPECT_LT(server.Requests()[0].body.size(), size) << "the server got the whole ringtone";

    AwaitReady();
    m_desktop->Keys({"Return"});  // send again; this time the server answers
    ASSERT_FALSE(WaitTitle(kReady + std::string(" - The ringtone was not sent"), 60s).empty())
        << "no failure message";
    Shot("refused");
    EXPECT_NE(m_run.Log().find("The server refused the ringtone (HTTP 500)."), std::string::npos) << m_run.Log();
    ASSERT_TRUE(server.WaitForRequests(2, 5));
    EXPECT_EQ(server.Requests()[1].body.size(), size);
}

// Closing the window while the server has not yet taken every byte ends
// the send at once: the program exits and the server never gets the whole
// ringtone.
TEST_F(RoadE2E, ClosingTheWindowMidSendKeepsTheRestFromTheServer) {
    velmora::testing::LoopbackServer server(velmora::testing::Sipping(2048, 200ms));
    size_t size = 0;
    ASSERT_NO_FATAL_FAILURE(SendShortRingtoneUntilAQuarterIsRead(server, &size));
    ClickCloseBox();
    EXPECT_EQ(m_run.WaitExit(20s), 0) << m_run.Log();
    ASSERT_TRUE(server.WaitForRequests(1, 5));
    EXPECT_LT(server.Requests()[0].body.size(), size) << "the server got the whole ringtone";
    EXPECT_NE(m_run.Log().find("velmora: the ringtone was not sent: Cancelled."), std::string::npos) << m_run.Log();
}

// A track of a disc image, from the keyboard: copied, cut and saved in the
// Ringtones folder of the person's music folder.
TEST_F(RoadE2E, CdTrackToRingtone) {
    // 6 s and 15 s of music, then a data track, which cannot be chosen.
    const auto disc = velmora::testing::WriteDiscImage(m_root, "disc", {{450}, {1125}, {300, true}});
    m_cdDevices = disc.cue;
    const fs::path ringtone = m_root / "home/Music/Ringtones" / "CD track 2 - ringtone 0m03s-0m15s.mp3";

    StartProgram();
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    m_desktop->Keys({"Tab", "Return"});  // "Use a CD track…"
    // The page lists the drives and tracks in the same turn that shows the
    // screen and sets its title.
    ASSERT_FALSE(WaitTitle(kCd, 20s).empty());
    Shot("tracks");
    // Past the drive list and "Look again" to the tracks; the second one.
    m_desktop->Keys({"Tab", "Tab", "Down"});
    Shot("track-2");
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle("Copying the CD track - Copying the track", 20s).empty());
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the track was not copied and prepared";
    Shot("part-default");

    // The whole track is chosen; start 3 s in, then on to "Make ringtone".
    m_desktop->Key("shift+Up", 3);
    m_desktop->Key("Tab", kMake);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Shot("made");
    ASSERT_TRUE(fs::exists(ringtone));
    EXPECT_EQ(CodecName(ringtone), "mp3");
    EXPECT_NEAR(Duration(ringtone), 12.0, 0.08);
}

// A song of an hour (a mix, a concert) is read and drawn like any other,
// with the share read shown as it grows; the ringtone is cut from it.
TEST_F(RoadE2E, OneHourSongReachesThePartScreen) {
    const fs::path song = m_root / "songs" / "Live at the Harbour.mp3";
    ASSERT_TRUE(MakeSong("sine=frequency=330:sample_rate=22050:duration=3600", song,
                         {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k", "-metadata", "title=Live"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPreparing + std::string(" - Reading the song"), 20s).empty());
    // The share read so far, in percent, once the page has shown it grow.
    const PageState reading = WaitForPage([](const PageState& st) { return st.Shows("scr-busy"); });
    WaitForPage([&](const PageState& st) { return st.changes >= reading.changes + 3; }, 20s);
    Shot("reading");
    ASSERT_FALSE(WaitTitle(kPart, 200s).empty()) << "the hour-long song was not prepared";
    Shot("part-default");

    // The part offered, made at once: cut from the hour-long song itself.
    m_desktop->Key("Tab", kMake - kStartHandle);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady, 120s).empty()) << "no ringtone";
    Shot("made");
    Made made = FindRingtone(m_root / "songs", "Live at the Harbour");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(CodecName(made.path), "mp3");
    EXPECT_NEAR(Duration(made.path), made.endSeconds - made.startSeconds, 1.0);
}

// An hour of pulses, 1 ms every 5 ms: the start typed as 55:00 puts the
// part there; "Go to" shows 55:10 in the close-up, and zoomed in as far as
// it goes (0.05 s across) the close-up draws each of the ten pulses there
// from the song's own samples; a fade in is drawn over the part; the
// ringtone is cut from 55:00.
TEST_F(RoadE2E, OneHourSongCloseupDrawsEachBeatAndTypedStartMovesThePart) {
    const fs::path song = m_root / "songs" / "Pulses.mp3";
    ASSERT_TRUE(MakeSong("aevalsrc='0.8*lt(mod(t,0.005),0.001)':s=22050:d=3600", song,
                         {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart, 200s).empty()) << "the hour-long song was not prepared";
    AwaitPart();
    Shot("part-default");

    m_desktop->Key("Tab", kStartField - kStartHandle);
    m_desktop->Type("55:00");
    m_desktop->Keys({"Return"});
    Shot("start-typed");
    m_desktop->Key("Tab", kGoTo - kStartField);
    m_desktop->Type("55:10");
    m_desktop->Keys({"Return"});
    // On to Play, where + zooms around the middle of the close-up.
    m_desktop->Keys({"Tab"});
    m_desktop->Key("plus", 12);
    const Picture closest = Grab("closest-zoom");
    const std::vector<int> cover = CloseupColumns(closest);
    const int tallest = *std::max_element(cover.begin(), cover.end());
    EXPECT_GT(tallest, 30) << "no pulse drawn at full height";
    // Runs of tall columns (gaps narrower than a third of the pulses'
    // spacing joined) are the pulses.
    int pulses = 0, lastTall = -1000;
    for (int x = 0; x < static_cast<int>(cover.size()); ++x) {
        if (cover[static_cast<size_t>(x)] * 2 < tallest) continue;
        if (x - lastTall > 20) ++pulses;
        lastTall = x;
    }
    EXPECT_GE(pulses, 9) << "the close-up does not show each pulse";
    EXPECT_LE(pulses, 11);
    // Between the pulses: silence, a thin line at most.
    EXPECT_LT(std::count_if(cover.begin(), cover.end(), [](int n) { return n <= 2; }), 680);
    EXPECT_GT(std::count_if(cover.begin(), cover.end(), [](int n) { return n <= 2; }), 200);

    // Fit shows 45 s around the part (55:00 to 55:30): from 54:52.50.  A
    // 5 s fade in is drawn over the part's first 5 s (about 113 to 188
    // pixels into the close-up).
    m_desktop->Key("shift+Tab", kPlay - kZoomFit);
    m_desktop->Keys({"Return"});
    const Picture plain = Grab("fit");
    m_desktop->Key("Tab", kFadeIn - kZoomFit);
    m_desktop->Key("Down", 6);
    const Picture faded = Grab("fade-in");
    const int before = EnvelopePixels(plain, 113, 188);
    const int after = EnvelopePixels(faded, 113, 188);
    EXPECT_GT(after, before + 60) << "no fade drawn: " << before << " then " << after;

    m_desktop->Key("Tab", kMake - kFadeIn);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady, 120s).empty()) << "no ringtone";
    Shot("made");
    Made made = FindRingtone(m_root / "songs", "Pulses");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(made.path.filename(), "Pulses - ringtone 55m00s-55m30s.mp3");
    EXPECT_NEAR(Duration(made.path), 30.0, 0.1);
}

// A four-minute song, the common case, in an M4A: read (too fast for a
// share to show), then a ringtone with a fade in and out made from the part screen
// by keyboard.  ffmpeg's own volume analysis hears both fades.
TEST_F(RoadE2E, FourMinuteSongWithFadesFromThePartScreen) {
    const fs::path song = m_root / "songs" / "Four Minutes.m4a";
    ASSERT_TRUE(MakeSong("aevalsrc='0.3*sin(2*PI*330*t)':s=44100:d=240", song,
                         {"-ac", "2", "-c:a", "aac", "-b:a", "128k", "-metadata", "title=Four Minutes"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart, 120s).empty()) << "the song was not prepared";
    AwaitPart();
    Shot("part-default");

    ChooseFades(kStartHandle);
    Shot("fades");
    m_desktop->Key("Tab", kMake - kFadeOut);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Shot("made");

    Made made = FindRingtone(m_root / "songs", "Four Minutes");
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(CodecName(made.path), "mp3");
    // The steady tone is as loud all through the song: the ringtone's ends
    // are far below its middle only because they fade.
    const double middle = velmora::testing::MeanVolumeOf(made.path, 2, 3);
    EXPECT_LT(velmora::testing::MeanVolumeOf(made.path, 0, 0.3), middle - 10) << "no fade in";
    EXPECT_LT(velmora::testing::MeanVolumeOf(made.path, -0.3, 0.3), middle - 6) << "no fade out";
}

// An iPhone ringtone, then an Android one: the format chosen on the part
// screen is made, and offered again at the next start.
TEST_F(RoadE2E, M4rThenOggRingtonesFromThePartScreen) {
    const fs::path song = m_root / "songs" / "Two Phones.mp3";
    ASSERT_TRUE(MakeSong("aevalsrc='0.3*sin(2*PI*330*t)':s=44100:d=60", song,
                         {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=Two Phones"}));
    struct Step {
        const char* ext;
        const char* codec;
    } steps[] = {{"m4r", "aac"}, {"ogg", "vorbis"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ext);
        StartProgram({song.string()});
        ASSERT_FALSE(WaitTitle(kPart, 120s).empty()) << "the song was not prepared";
        AwaitPart();
        // The format list offers the last format made first: one step down
        // is the next row (MP3, then M4R, then OGG).
        m_desktop->Key("Tab", kFormat - kStartHandle);
        m_desktop->Keys({"Down"});
        Shot(std::string("format-") + step.ext);
        m_desktop->Key("Tab", kMake - kFormat);
        m_desktop->Keys({"Return"});
        ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
        Shot(std::string("made-") + step.ext);
        Made made = FindRingtone(m_root / "songs", "Two Phones", step.ext);
        ASSERT_TRUE(fs::exists(made.path)) << "no ." << step.ext << " ringtone beside the song";
        EXPECT_EQ(CodecName(made.path), step.codec);
        EXPECT_NEAR(Duration(made.path), made.endSeconds - made.startSeconds, 1.0);
        m_run.Stop();
    }
}

// A blip shorter than any ringtone: refused with the reason, not cut.
TEST_F(RoadE2E, SongShorterThanARingtoneIsRefused) {
    const fs::path song = m_root / "songs" / "Blip.mp3";
    ASSERT_TRUE(MakeSong("sine=frequency=880:sample_rate=44100:duration=0.4", song,
                         {"-ac", "2", "-c:a", "libmp3lame"}));
    StartProgram({song.string()});
    std::string title = WaitTitle(kChoose + std::string(" - "), 60s, false);
    ASSERT_FALSE(title.empty()) << "no message";
    EXPECT_NE(title.find("\u201c" "Blip.mp3\u201d is too short for a ringtone"), std::string::npos) << title;
    Shot("message");
    EXPECT_EQ(m_run.Log().find(kPart), std::string::npos);
}

// Whether a tool works on a file under `folder` (its command line names it).
bool ToolRunsOn(const char* tool, const fs::path& folder) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string comm = ReadText(e.path() / "comm");
        if (comm != std::string(tool) + "\n") continue;
        std::string cmdline = ReadText(e.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(folder.string()) != std::string::npos) return true;
    }
    return false;
}

// Cancel while the song is being read: back at the start, song kept; ffmpeg
// is ended and its half-written working files are gone.
TEST_F(RoadE2E, CancelledTranscode) {
    // A song that is read as fast as it comes, and it comes slowly: a named
    // pipe fed a little at a time.  (Songs of an hour are read in seconds.)
    velmora::testing::SlowWavSource song(m_root / "songs" / "Long.wav");

    StartProgram({song.Path().string()});
    ASSERT_FALSE(WaitTitle(kPreparing + std::string(" - Reading the song"), 20s).empty());
    AwaitScreen("scr-busy", "btn-busy-cancel");
    Shot("reading");
    m_desktop->Keys({"Return"});  // the focus is on Cancel
    ASSERT_FALSE(WaitTitle(kChoose + std::string(" - Cancelled"), 30s).empty()) << "not cancelled";
    Shot("cancelled");
    EXPECT_EQ(m_run.Log().find("Drawing the waveform"), std::string::npos);
    EXPECT_EQ(m_run.Log().find(kPart), std::string::npos);
    EXPECT_FALSE(ToolRunsOn("ffmpeg", m_root)) << "ffmpeg runs on after Cancel";
    // The copy's working folder, under the cache folder of the test's home.
    for (const auto& e : fs::recursive_directory_iterator(m_root / "home/.cache/velmora")) {
        const std::string name = e.path().filename().string();
        // "head-start-": the decode begun while the page loaded, which the
        // page's transcode took over.
        EXPECT_FALSE((name.rfind("song-", 0) == 0 || name.rfind("head-start-", 0) == 0) &&
                     (e.path().extension() == ".mp3" || e.path().extension() == ".rmx"))
            << "working file left behind: " << name;
    }
}

// The streaming road: an hour-long song whose level rises by a step each
// minute (eight steps, then again), chosen in the song chooser.  The part
// screen opens as soon as ffmpeg has told the song's length, while the
// transcode still runs (the title says "Reading the song" until its status
// is 1, then "Drawing the waveform" while the waveform job runs); Make
// ringtone waits for all that, showing so, and the ringtone is the default
// part, 15:00 to 15:30, at that minute's level.
TEST_F(RoadE2E, OneHourSongStreamsToThePartScreen) {
    const fs::path song = m_root / "songs" / "Steps.mp3";
    ASSERT_TRUE(MakeSong("aevalsrc='0.1*(1+mod(floor(t/60),8))*sin(2*PI*330*t)':s=22050:d=3600", song,
                         {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "48k"}));

    StartProgram();
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    m_desktop->Keys({"Return"});
    ChooseInFileChooser(song);
    ASSERT_FALSE(WaitTitle(kPart + std::string(" - Reading the song"), 60s).empty())
        << "the part screen waited for the transcode";
    const std::string partLine = std::string("SHELL: title Velmora - ") + kPart;
    EXPECT_FALSE(m_run.SawSince(partLine + " - Drawing the waveform")) << "read before the part screen showed";
    Shot("part-while-reading");

    m_desktop->Key("Tab", kMake - kStartHandle);
    const bool stillReading = !m_run.SawSince(partLine + "\n");
    m_desktop->Keys({"Return"});
    if (stillReading) {
        EXPECT_FALSE(WaitTitle(kMaking + std::string(" - Waiting for the song to be read"), 20s).empty());
        Shot("waiting");
    }
    ASSERT_FALSE(WaitTitle(kReady, 180s).empty()) << "no ringtone";
    Shot("made");
    const fs::path ringtone = m_root / "songs" / "Steps - ringtone 15m00s-15m30s.mp3";
    ASSERT_TRUE(fs::exists(ringtone)) << "not the default part of the hour";
    EXPECT_NEAR(Duration(ringtone), 30.0, 0.1);
    // Minute 15 at its own level (minutes 14 and 16 are 1.2 dB and 18 dB
    // away; the song is in stereo as the ringtone is, so no down- or upmix
    // changes the level).
    EXPECT_NEAR(MeanVolume(ringtone), velmora::testing::MeanVolumeOf(song, 900, 30), 0.5);
}

// A second song chosen soon after the first (3 s after its part screen),
// and a third while the second is still read: each reaches its own part
// screen, read whole, with the waveform job's exact length of that song.
TEST_F(RoadE2E, SecondSongSoonAfterTheFirstIsReadWhole) {
    const fs::path first = m_root / "songs" / "First Song.mp3";
    const fs::path second = m_root / "songs" / "Second Song.mp3";
    const fs::path third = m_root / "songs" / "Third Song.mp3";
    // Three songs of 3 to 4 minutes, as MP3s at a common rate.
    for (const auto& [song, tone] : {std::pair{first, "frequency=440:duration=215"},
                                     {second, "frequency=660:duration=187"}, {third, "frequency=550:duration=201"}})
        ASSERT_TRUE(MakeSong(std::string("sine=sample_rate=44100:") + tone, song,
                             {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"}));
    StartProgram();
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    m_desktop->Keys({"Return"});
    ChooseInFileChooser(first);
    ASSERT_FALSE(WaitTitle(kPart, 60s, false).empty()) << "no part screen for the first song";
    std::this_thread::sleep_for(3s);
    Click("btn-seg-back");
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    Click("btn-file");
    ChooseInFileChooser(second);
    ASSERT_FALSE(WaitTitle(kPart, 60s, false).empty()) << "no part screen for the second song";
    // While the second is still read (or as soon as its part shows), the third.
    Click("btn-seg-back");
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    Click("btn-file");
    ChooseInFileChooser(third);
    // Read whole: the title loses its " - Reading the song".
    ASSERT_FALSE(WaitTitle(kPart, 90s).empty()) << "the third song is not read whole";
    Shot("third-read");
}

// Whether anything of a song's reading is left in the copy's working folder.
std::vector<std::string> ReadingLeftovers(const fs::path& cache) {
    std::vector<std::string> left;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* stem : {"song-", "head-start-", "stretch-", "second-half-"}) {
            if (name.rfind(stem, 0) == 0) left.push_back(name);
        }
    }
    return left;
}

// Cancel on the part screen while the hour is still read: back at the
// start, told so, with no ffmpeg left running (neither the reading, its
// second half, nor the stretch decoded ahead) and none of their files left
// behind.
TEST_F(RoadE2E, CancelWhileTheSongIsStillRead) {
    const fs::path song = m_root / "songs" / "Long Mix.mp3";
    ASSERT_TRUE(MakeSong("sine=frequency=330:sample_rate=22050:duration=3600", song,
                         {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"}));
    // The program's ffmpeg reads its input at 20 times its pace, so that the
    // reading still runs when the keys arrive, however fast the machine.
    const fs::path prog = ProgramFolder();
    fs::remove(prog / "res/ffmpeg");
    WriteText(prog / "res/ffmpeg",
              "#!/bin/sh\n"
              "first=1\n"
              "for a in \"$@\"; do\n"
              "  shift\n"
              "  if [ \"$a\" = -i ] && [ $first = 1 ]; then set -- \"$@\" -readrate 20; first=0; fi\n"
              "  set -- \"$@\" \"$a\"\n"
              "done\n"
              "exec /usr/bin/ffmpeg \"$@\"\n");
    fs::permissions(prog / "res/ffmpeg", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart + std::string(" - Reading the song"), 60s).empty()) << "no part screen";
    Shot("reading");
    // The reading's Cancel sits before the start handle.
    m_desktop->Keys({"shift+Tab", "Return"});
    ASSERT_FALSE(WaitTitle(kChoose + std::string(" - Cancelled"), 30s).empty()) << "not cancelled";
    Shot("cancelled");
    EXPECT_EQ(m_run.Log().find("Drawing the waveform"), std::string::npos) << "read whole before Cancel";
    EXPECT_FALSE(ToolRunsOn("ffmpeg", m_root)) << "ffmpeg runs on after Cancel";
    EXPECT_EQ(ReadingLeftovers(m_root / "home/.cache/velmora"), std::vector<std::string>{});
    // Nothing comes back later either.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(ToolRunsOn("ffmpeg", m_root));
    EXPECT_EQ(ReadingLeftovers(m_root / "home/.cache/velmora"), std::vector<std::string>{});
}

// A file that only looks like an MP3: a clear message and the way back.
TEST_F(RoadE2E, CorruptSourceFile) {
    const fs::path song = m_root / "songs" / "broken.mp3";
    std::string junk;
    for (int i = 0; i < 64 * 1024; ++i) junk.push_back(char((i * 7919 + 13) % 251));
    WriteText(song, junk);

    StartProgram({song.string()});
    std::string title = WaitTitle(kChoose + std::string(" - "), 60s, false);
    ASSERT_FALSE(title.empty()) << "no message";
    EXPECT_NE(title.find("Velmora could not read \u201c" "broken.mp3\u201d"), std::string::npos) << title;
    Shot("message");
}

// The phone chosen in the compatibility test is the phone the page keeps,
// and a later start reads it back.
TEST_F(RoadE2E, PhoneFromCompatibilityTestIsKept) {
    StartProgram();
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    // From "Choose a song…" past "Use a CD track…" and "How to use".
    m_desktop->Keys({"Tab", "Tab", "Tab", "Return"});
    WindowBox test = m_desktop->WaitForWindow("Phone Compatibility Test", 20s);
    ASSERT_TRUE(test.Found()) << "no compatibility test";
    // Its page loads after the window shows, with the first kind of phone focused.
    ASSERT_TRUE(WaitForPage([](const PageState& st) { return !st.focus.empty(); }, 20s, "helpCompatibility.html")
                    .Found());
    m_desktop->Focus(test);
    // The first kind of phone has the focus; choose the third, then the model.
    m_desktop->Keys({"Down", "Down", "Tab"});
    m_desktop->Type("Keypad K700");
    Shot("compatibility");
    m_desktop->Keys({"Return"});  // "Use this phone"
    ASSERT_TRUE(m_desktop->WaitUntilGone("Phone Compatibility Test", 10s));
    EXPECT_EQ(Setting("TEPhone"), "Keypad K700");
    m_run.Stop();

    StartProgram();
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    m_run.Stop();  // the settings trace reaches the output at the latest when the program ends
    EXPECT_NE(m_run.Log().find("reading value for key \"TEPhone\" from registry ... OK (read data size is 11 bytes)"),
              std::string::npos);
}

// The tip of the day opens on a fresh start; switched off, it stays off
// after a restart.
TEST_F(RoadE2E, TipOfTheDaySwitchedOffStaysOff) {
    fs::remove(SettingsFolder() / "TETips");
    StartProgram();
    WindowBox tip = m_desktop->WaitForWindow("Tip of the day", 20s);
    ASSERT_TRUE(tip.Found()) << "no tip of the day on a fresh start";
    // Its page loads after the window shows, with "Close" focused.
    const PageState loaded =
        WaitForPage([](const PageState& st) { return !st.focus.empty(); }, 20s, "tipOfTheDay.html");
    ASSERT_TRUE(loaded.Found());
    EXPECT_EQ(loaded.focus, "close");
    Shot("tip");
    m_desktop->Focus(tip);
    // Back past "Next tip" and "Previous" to the box, untick, close.
    m_desktop->Keys({"shift+Tab", "shift+Tab", "shift+Tab", "space"});
    Shot("tip-unticked");
    m_desktop->Keys({"Escape"});
    ASSERT_TRUE(m_desktop->WaitUntilGone("Tip of the day", 10s));
    EXPECT_EQ(Setting("TETips"), "no");
    m_run.Stop();

    StartProgram();
    ASSERT_FALSE(WaitTitle(kChoose, 20s).empty());
    // The tip must not come back: it would have shown within the time it
    // took on the fresh start, so that long after the page has painted.
    WaitUntilPainted();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(m_desktop->Windows("Tip of the day").empty()) << "the tip came back";
    Shot("restart");
}

// A song whose file name is not UTF-8 (a Latin-1 "\xe9" byte, as old
// disks and archives have), named on the command line: the page carries
// the name through unchanged, and the ringtone lands beside the song under
// a name that begins with the same bytes.
TEST_F(RoadE2E, NonUtf8FileNameFromCommandLineToRingtone) {
    const std::string stem = "Caf\xe9 au lait";
    const fs::path song = m_root / "songs" / (stem + ".mp3");
    ASSERT_TRUE(MakeSong("sine=frequency=523:duration=20", song, {"-c:a", "libmp3lame", "-b:a", "128k"}));

    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty()) << "the song named on the command line was not prepared";
    Shot("part");
    Click("btn-make");
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    Shot("made");
    Made made = FindRingtone(m_root / "songs", stem);
    ASSERT_TRUE(fs::exists(made.path)) << "no ringtone beside the song";
    EXPECT_EQ(CodecName(made.path), "mp3");
    EXPECT_NEAR(Duration(made.path), made.endSeconds - made.startSeconds, 1.1);
}

// The song deleted after the part screen opened: the page says the song is
// gone, not that a folder could not be written, and leaves no ringtone.
TEST_F(RoadE2E, SongGoneAfterThePartScreenIsToldAsSuch) {
    const fs::path song = m_root / "songs" / "Gone.wav";
    ASSERT_TRUE(MakeSong("sine=frequency=523:sample_rate=22050:duration=20", song, {"-ac", "1"}));
    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty());
    AwaitPart();
    fs::remove(song);
    m_desktop->Key("Tab", kMake);
    m_desktop->Keys({"Return"});
    const std::string title = WaitTitle(kPart + std::string(" - "), 60s, false);
    Shot("song-gone");
    EXPECT_NE(title.find("\u201c" "Gone.wav\u201d is no longer there"), std::string::npos) << title;
    EXPECT_TRUE(fs::is_empty(m_root / "songs"));
    EXPECT_TRUE(FindRingtone(m_root / "home/Music/Ringtones", "Gone").path.empty());
}

// A program folder without its ffmpeg: the page says which program is
// missing, not that the song may be damaged.
TEST_F(RoadE2E, MissingFfmpegIsNamed) {
    const fs::path prog = m_root / "prog";
    CopyWholeProgram(prog, Reports().Port(), {"ffmpeg"});
    const fs::path song = m_root / "songs" / "Tune.wav";
    ASSERT_TRUE(MakeSong("sine=frequency=523:sample_rate=22050:duration=20", song, {"-ac", "1"}));
    ASSERT_TRUE(Start(prog, {song.string()}));
    const std::string title = WaitTitle(kChoose + std::string(" - "), 60s, false);
    EXPECT_NE(title.find("Velmora could not start ffmpeg"), std::string::npos) << title << "\n" << m_run.Log();
    EXPECT_EQ(title.find("damaged"), std::string::npos) << title;
}

// A file system of the test's own, `kib` KiB large (mounting needs root).
struct SmallMount {
    SmallMount(const fs::path& where, int kib) : path(where) {
        fs::create_directories(path);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k,mode=0755").c_str()) == 0;
    }
    ~SmallMount() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    fs::path path;
    bool mounted = false;
};

// No room in Velmora's own working folder (under the cache folder): the
// song is not called damaged; the page names the full folder.
TEST_F(RoadE2E, FullWorkingFolderIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    SmallMount cache(m_root / "home/.cache", 64);
    ASSERT_TRUE(cache.mounted);
    const fs::path song = m_root / "songs" / "Minute.wav";
    ASSERT_TRUE(MakeSong("sine=frequency=523:sample_rate=22050:duration=60", song, {"-ac", "1"}));
    StartProgram({song.string()});
    const std::string title = WaitTitle(kChoose + std::string(" - "), 60s, false);
    Shot("no-room");
    EXPECT_NE(title.find("There is no room left in " + (m_root / "home/.cache/velmora").string()), std::string::npos)
        << title;
    EXPECT_EQ(title.find("damaged"), std::string::npos) << title;
}

// No room beside the song, nor in the Ringtones folder: the page tries
// both, then names the full folder; no short ringtone is left anywhere or
// called ready.
TEST_F(RoadE2E, FullDestinationsAreNamedAndNothingShortIsLeft) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    SmallMount songs(m_root / "full", 512);
    SmallMount music(m_root / "home/Music", 32);
    ASSERT_TRUE(songs.mounted && music.mounted);
    const fs::path song = songs.path / "Tight.wav";
    ASSERT_TRUE(MakeSong("sine=frequency=523:sample_rate=8000:duration=30", song, {"-ac", "1"}));
    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty());
    AwaitPart();
    m_desktop->Key("Tab", kMake);
    m_desktop->Keys({"Return"});
    const std::string title = WaitTitle(kPart + std::string(" - "), 90s, false);
    Shot("no-room");
    EXPECT_NE(title.find("There is no room left in " + (m_root / "home/Music/Ringtones").string()), std::string::npos)
        << title;
    EXPECT_EQ(m_run.Log().find(kReady), std::string::npos) << "a ringtone was called ready";
    EXPECT_TRUE(FindRingtone(songs.path, "Tight").path.empty());
    EXPECT_TRUE(FindRingtone(m_root / "home/Music/Ringtones", "Tight").path.empty());
}

// A network of the test's own: a network namespace holding a veth pair, one
// end (192.0.2.10) for the program, the other (198.51.100.20) for the
// "phone".  Nothing in it reaches this machine's networks.  Needs root.
class ShareNetwork {
public:
    explicit ShareNetwork(const std::string& name) : m_name(name) {
        Ip({"netns", "del", m_name});
        m_ok = Ip({"netns", "add", m_name}) == 0 && In({"ip", "link", "set", "lo", "up"}) == 0 &&
               In({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"}) == 0 &&
               In({"ip", "addr", "add", "192.0.2.10/24", "dev", "v0"}) == 0 &&
               In({"ip", "addr", "add", "198.51.100.20/24", "dev", "v1"}) == 0 &&
               In({"ip", "link", "set", "v0", "up"}) == 0 && In({"ip", "link", "set", "v1", "up"}) == 0;
    }
    ~ShareNetwork() { Ip({"netns", "del", m_name}); }
    bool Ok() const { return m_ok; }
    const std::string& Name() const { return m_name; }
    std::vector<std::string> Launcher() const { return {"/usr/sbin/ip", "netns", "exec", m_name}; }
    // A command run inside the namespace; its exit code.
    int In(std::vector<std::string> argv, std::string* out = nullptr) const {
        argv.insert(argv.begin(), {"ip", "netns", "exec", m_name});
        int code = -1;
        const std::string text = velmora::testing::Capture(argv, &code);
        if (out) *out = text;
        return code;
    }
    // curl as the phone: from its own address, straight to the server.
    int Fetch(std::vector<std::string> args, std::string* out = nullptr) const {
        std::vector<std::string> argv{"curl", "--silent", "--show-error", "--noproxy", "*", "--max-time", "10",
                                      "--interface", "198.51.100.20"};
        argv.insert(argv.end(), args.begin(), args.end());
        return In(argv, out);
    }

private:
    static int Ip(std::vector<std::string> argv) {
        argv.insert(argv.begin(), "ip");
        int code = -1;
        velmora::testing::Capture(argv, &code);
        return code;
    }
    std::string m_name;
    bool m_ok = false;
};

// The finished ringtone on a phone: the button shows a QR code, a reader
// takes the address from a screenshot of the screen, and the phone fetches
// the file whole, in part and by HEAD; nothing else is served, the page
// tells who fetched it, and leaving the codes closes the port.
TEST_F(RoadE2E, RingtoneFetchedByPhoneThroughQrCode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
    if (velmora::testing::Capture({"sh", "-c", "command -v zbarimg curl"}).empty())
        GTEST_SKIP() << "zbarimg or curl is not installed";
    ShareNetwork net("velmora-share-" + std::to_string(getpid()));
    if (!net.Ok()) GTEST_SKIP() << "no network namespace with a veth pair can be made here";
    m_launcher = net.Launcher();
    m_netns = net.Name();
    m_extraEnv = {"VELMORA_SHARE_NETWORKS=192.0.2.0/24"};

    const fs::path song = m_root / "songs" / "Phone Tune.wav";
    ASSERT_TRUE(MakeSong("sine=frequency=523:sample_rate=22050:duration=8", song, {"-ac", "1"}));
    StartProgram({song.string()});
    ASSERT_FALSE(WaitTitle(kPart).empty());
    AwaitPart();
    // An Android phone's own format: OGG, two rows down the format list.
    m_desktop->Key("Tab", kFormat);
    m_desktop->Keys({"Down", "Down"});
    m_desktop->Key("Tab", kMake - kFormat);
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady).empty()) << "no ringtone";
    AwaitReady();
    Made made = FindRingtone(m_root / "songs", "Phone Tune", "ogg");
    ASSERT_TRUE(fs::exists(made.path));
    Shot("ready");
    const std::string bytes = ReadText(made.path);

    // From "Send to my phone" (which has the focus) back over the network
    // and phone fields to "On my phone"; the screen is read as a phone's
    // camera would, until the code is there.
    m_desktop->Key("shift+Tab", 4);
    const auto pressed = std::chrono::steady_clock::now();
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(WaitTitle(kReady + std::string(" - On your phone"), 20s).empty()) << "no code shown";
    const auto titled = std::chrono::steady_clock::now();
    static const std::regex urlRe("http://192\\.0\\.2\\.10:(\\d+)/([0-9a-f]{32})/Phone%20Tune%20-%20ringtone%20"
                                  "0m\\d\\ds-0m\\d\\ds\\.ogg");
    const fs::path shot = m_root / "code.png";
    std::string read;
    std::smatch url;
    std::string output;
    for (int i = 0; i < 40 && read.empty(); ++i) {
        ASSERT_TRUE(m_desktop->Screenshot(shot));
        // zbarimg's output, with whatever its libraries say on standard error.
        output = velmora::testing::Capture({"zbarimg", "--quiet", "--raw", shot.string()});
        if (std::regex_search(output, url, urlRe)) read = url[0].str();
    }
    const auto readBack = std::chrono::steady_clock::now();
    ASSERT_FALSE(read.empty()) << "read from the screen: " << output;
    auto ms = [&](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t - pressed).count(); };
    std::printf("[ MEASURE  ] key to page showing the code: %lld ms; key to code read from a screenshot: %lld ms\n",
                static_cast<long long>(ms(titled)), static_cast<long long>(ms(readBack)));
    Shot("qr-code");
    const std::string base = "http://192.0.2.10:" + url[1].str() + "/";

    const fs::path fetched = m_root / "fetched.ogg";
    ASSERT_EQ(net.Fetch({"--fail", "-o", fetched.string(), read}), 0);
    EXPECT_TRUE(ReadText(fetched) == bytes) << "the phone got other bytes";
    std::string part;
    ASSERT_EQ(net.Fetch({"--fail", "-r", "100-199", read}, &part), 0);
    EXPECT_TRUE(part == bytes.substr(100, 100));
    std::string head;
    ASSERT_EQ(net.Fetch({"--fail", "--head", read}, &head), 0);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(bytes.size())), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: audio/ogg"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Disposition: attachment"), std::string::npos) << head;
    EXPECT_EQ(CodecName(fetched), "vorbis");

    std::string wrongToken = url[2].str();
    wrongToken[5] = wrongToken[5] == '0' ? '1' : '0';
    const std::string encodedName = read.substr(read.rfind('/') + 1);
    for (const std::string& path : {wrongToken + "/" + encodedName, std::string(""), url[2].str(),
                                    url[2].str() + "/", url[2].str() + "/../../../etc/passwd",
                                    url[2].str() + "/%2e%2e/%2e%2e/etc/passwd"}) {
        std::string status;
        net.Fetch({"--path-as-is", "-o", "/dev/null", "-w", "%{http_code}", base + path}, &status);
        EXPECT_EQ(status, "404") << path;
    }

    EXPECT_FALSE(WaitTitle(kReady + std::string(" - Downloaded by 198.51.100.20"), 10s).empty())
        << "the page did not tell who downloaded it";
    Shot("downloaded");

    // Leaving the codes ends sharing: the port refuses.
    m_desktop->Keys({"Escape"});
    int refused = -1;
    velmora::testing::WaitFor([&] { return (refused = net.Fetch({"-o", "/dev/null", read})) == 7; }, 10s, 100ms);
    EXPECT_EQ(refused, 7) << "curl's \"could not connect\": the port still answers after leaving the codes";
}

// "Show in folder" asks the desktop's file manager to show the ringtone: a
// stand-in file manager on a session bus of the test's own hears the call.
TEST_F(RoadE2E, ShowInFolderAsksTheFileManager) {
    velmora::testing::ProgramRun bus;
    const fs::path busSocket = StartSessionBus(bus);
    ASSERT_FALSE(busSocket.empty()) << "no session bus of the test's own";
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busSocket.string();
    const fs::path shown = m_root / "shown.txt";
    velmora::testing::ProgramRun fileManager;
    ASSERT_TRUE(fileManager.Start(ROAD_FAKE_FILE_MANAGER, {shown.string()}, {address}, m_root / "fm.txt"));
    velmora::testing::WaitFor([&] { return !ReadText(shown).empty(); }, 5s, 50ms);
    ASSERT_EQ(ReadText(shown), "ready\n") << fileManager.Log();
    m_extraEnv = {address};

    Made made;
    ASSERT_NO_FATAL_FAILURE(MakeShortRingtoneByKeyboard("Folder Tune", &made));
    // Back from "Send to my phone" over the phone and network fields, "On my
    // phone", "New ringtone" and "Change the part" to "Show in folder".
    m_desktop->Key("shift+Tab", 7);
    m_desktop->Keys({"Return"});
    std::string calls;
    velmora::testing::WaitFor([&] { return (calls = ReadText(shown)).find('\n', 6) != std::string::npos; }, 5s, 50ms);
    // The path holds no byte but letters, digits, "/-_." and spaces.
    std::string uri = "file://";
    for (char c : made.path.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_EQ(calls, "ready\n" + uri + "\n");
    fileManager.Stop();
    bus.Stop();
}

// "Show in folder" where nothing shows folders (no file manager on the
// session bus, no handler for folders): the screen says where the ringtone
// is, its folder in a field that has the keyboard, and "Copy" puts that
// folder on the clipboard.
TEST_F(RoadE2E, ShowInFolderWithoutAFileManagerSaysWhereTheRingtoneIs) {
    velmora::testing::ProgramRun bus;
    const fs::path busSocket = StartSessionBus(bus);
    ASSERT_FALSE(busSocket.empty()) << "no session bus of the test's own";
    // The system's shared data without its applications: no folder handler
    // of this machine is found.
    const fs::path share = m_root / "share";
    fs::create_directories(share);
    for (const auto& e : fs::directory_iterator("/usr/share"))
        if (e.path().filename() != "applications") fs::create_symlink(e.path(), share / e.path().filename());
    m_extraEnv = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + busSocket.string(), "XDG_DATA_DIRS=" + share.string()};

    Made made;
    ASSERT_NO_FATAL_FAILURE(MakeShortRingtoneByKeyboard("Lost Tune", &made));
    m_desktop->Key("shift+Tab", 7);  // back to "Show in folder", as above
    m_desktop->Keys({"Return"});
    EXPECT_FALSE(WaitTitle(std::string(kReady) + " - The ringtone could not be shown in a file manager", 10s).empty());
    ASSERT_TRUE(WaitForFocus("folder-path", 10s)) << "the folder's field does not have the keyboard";
    Shot("folder-told");
    m_desktop->Keys({"Tab", "Return"});  // "Copy"
    ASSERT_TRUE(WaitForFocus("btn-copy-folder", 10s));
    WaitUntilPainted();
    const auto read = velmora::testing::RunToEnd(
        {{ROAD_CLIPBOARD_TEXT}, {"DISPLAY=" + s_x->Display(), "NO_AT_BRIDGE=1"}}, true);
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(read.out, made.path.parent_path().string());
    bus.Stop();
}

}  // namespace
}  // namespace velmora::e2e
