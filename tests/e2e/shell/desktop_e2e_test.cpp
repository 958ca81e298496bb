// The program as a good desktop citizen, the real program under a private
// Xvfb: Large Text and screen scaling keep every control of every screen of
// the real start page inside the view; a page whose web process ends is
// started again (the main window) or closed (a page dialog) with a message,
// the job that was under way told as it ended; a click on a button after a
// message lands on that button, and the ready screen's messages leave every
// control on the screen; Ctrl+Q closes the program; a second copy's window
// goes apart from the first; --help and --version answer without a
// window.  Pictures of each go to artifacts/desktop/.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tests/e2e/desktop.h"
#include "tests/e2e/part_controls.h"
#include "tests/support/loudness.h"

namespace velmora::e2e {
namespace {

// Large enough for the page at screen scale 2.
constexpr const char* kScreen = "2600x1700x24";
constexpr int kScreenW = 2600, kScreenH = 1700;

// The web processes the program started (one per view), oldest first.
std::vector<pid_t> WebProcessesOf(pid_t program) {
    std::vector<std::pair<unsigned long long, pid_t>> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadText(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field) fields.push_back(field);
        // After the name: state, ppid ... starttime is the 20th.
        if (fields.size() > 19 && std::stoi(fields[1]) == program)
            found.push_back({std::stoull(fields[19]), std::stoi(name)});
    }
    std::sort(found.begin(), found.end());
    std::vector<pid_t> pids;
    for (const auto& f : found) pids.push_back(f.second);
    return pids;
}

bool Ended(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z") != std::string::npos;
}

class DesktopE2E : public ProgramTest {
protected:
    static void SetUpTestSuite() { StartX(kScreen); }

    // A private program folder with the real pages and `startPage` (a file
    // of the test's pages) as the start page.
    fs::path ProgramWith(const fs::path& startPage) {
        const fs::path prog = ProgramFolder(startPage);
        for (const char* sub : {"js", "css", "img"})
            fs::copy(kProgramDir / "res" / sub, prog / "res" / sub, fs::copy_options::recursive);
        for (const char* page : {"crash_dialog.html", "layout_probe.js"})
            fs::copy_file(kPages / page, prog / "res" / page);
        AddProbe(prog / "res/crash_dialog.html");
        return prog;
    }

    // The newest window titled exactly "Velmora" other than `main`: the
    // program's message box.
    std::string MessageBoxOver(const std::string& main) const {
        std::string box;
        WaitFor([&] {
            for (const std::string& id : m_desktop->Search({"--name", "^Velmora$"}))
                if (id != main) box = id;
            return !box.empty();
        }, 20s);
        return box;
    }

    // The first line of the program's output from `from` on that begins
    // with `prefix`, once there is one (within `limit`); "" when none came.
    std::string LineSince(size_t from, const std::string& prefix, std::chrono::milliseconds limit) const {
        std::string found;
        WaitFor([&] {
            const std::string log = m_run.Log();
            for (size_t at = log.find(prefix, from); at != std::string::npos; at = log.find(prefix, at + 1)) {
                const size_t end = log.find('\n', at);
                if ((at == 0 || log[at - 1] == '\n') && end != std::string::npos) {
                    found = log.substr(at, end - at);
                    return true;
                }
            }
            return false;
        }, limit);
        return found;
    }
};

// ---- Large Text and screen scaling ----

struct Scale {
    const char* name;
    std::vector<std::string> env;
    double zoom;          // the page's zoom in the window's own pixels
    int xsettingsDpi = 0;  // the X font DPI a settings daemon publishes (0: none runs)
};
void PrintTo(const Scale& s, std::ostream* os) { *os << s.name; }

class LargeText : public DesktopE2E, public ::testing::WithParamInterface<Scale> {};

TEST_P(LargeText, EveryControlOfEveryScreenInsideTheView) {
    const Scale& scale = GetParam();
    // The real start page with the probe that walks its screens.
    std::string page = ReadText(kProgramDir / "res/selectSong.html");
    const auto end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    page.insert(end, "<script src=\"layout_probe.js\"></script>\n");
    WriteText(m_root / "start.html", page);
    const fs::path prog = ProgramWith(m_root / "start.html");
    // GNOME's Large Text reaches programs as this X font DPI.
    ProgramRun settings;
    if (scale.xsettingsDpi) {
        ASSERT_TRUE(settings.Start(XSETTINGS_SOURCE_PATH, {std::to_string(scale.xsettingsDpi)}, m_desktop->Env(),
                                   m_root / "xsettings.txt"));
        ASSERT_FALSE(settings.WaitForLine("XSETTINGS: ready", 10s).empty()) << settings.Log();
    }
    ASSERT_TRUE(Start(prog, {}, scale.env));

    const std::string geometry = m_run.WaitForLine("SHELL: geometry", 60s);
    ASSERT_FALSE(geometry.empty()) << m_run.Log();
    const int want_w = int(std::ceil(760 * scale.zoom - 1e-6)), want_h = int(std::ceil(470 * scale.zoom - 1e-6));
    EXPECT_NE(geometry.find(" view=" + std::to_string(want_w) + "x" + std::to_string(want_h) + "+1+1"),
              std::string::npos) << geometry;

    // A picture of each screen's window as the layout probe shows it, once
    // the page probe has seen that screen painted.
    const WindowBox shown = m_desktop->WaitForWindow("^Velmora$", 30s);
    for (int screen = 0; screen < 5; ++screen) {
        const std::string line = m_run.WaitForLine("SHELL: title VELMORA-E2E {\"mode\":\"screen\"", 30s);
        ASSERT_FALSE(line.empty()) << m_run.Log();
        const auto at = line.find("\"name\":\"") + 8;
        const std::string name = line.substr(at, line.find('"', at) - at);
        EXPECT_TRUE(WaitForPage([&](const PageState& s) { return s.Shows(name); }).Found()) << name;
        WaitUntilPainted();
        const fs::path shot = m_shots / ("large-text-" + std::string(scale.name) + "-" + name + ".png");
        e2e::Run({"import", "-window", shown.id, shot.string()}, m_desktop->Env());
    }
    const std::string done = m_run.WaitForLine("SHELL: title VELMORA-E2E {\"mode\":\"layout\"", 30s);
    ASSERT_FALSE(done.empty()) << m_run.Log();
    EXPECT_NE(done.find("\"view\":\"760x470\""), std::string::npos) << "the page's layout, whole: " << done;
    EXPECT_NE(done.find("\"screens\":[\"scr-choose\",\"scr-cd\",\"scr-busy\",\"scr-segment\",\"scr-done\"]"),
              std::string::npos) << done;
    EXPECT_NE(done.find("\"outside\":[]"), std::string::npos) << done;
    const auto controls = done.find("\"controls\":");
    ASSERT_NE(controls, std::string::npos);
    EXPECT_GT(std::atoi(done.c_str() + controls + 11), 30) << done;

    // The window is on the screen, whole, and still not resizable by the person.
    const WindowBox main = m_desktop->WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());
    EXPECT_GE(main.x, 0);
    EXPECT_GE(main.y, 0);
    EXPECT_LE(main.x + main.w, kScreenW);
    EXPECT_LE(main.y + main.h, kScreenH);
    std::string hints;
    e2e::Run({"xprop", "-id", main.id, "WM_NORMAL_HINTS"}, m_desktop->Env(), &hints);
    EXPECT_NE(hints.find("program specified minimum size"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size"), std::string::npos) << hints;
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, LargeText,
                         ::testing::Values(Scale{"plain", {}, 1.0},
                                           Scale{"text_1_25", {"GDK_DPI_SCALE=1.25"}, 1.25},
                                           Scale{"text_1_5", {"GDK_DPI_SCALE=1.5"}, 1.5},
                                           Scale{"xft_dpi_120", {}, 1.25, 120},
                                           Scale{"screen_2", {"GDK_SCALE=2"}, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- crash recovery ----

// A transcode runs (a stand-in ffmpeg that waits) when the main page's web
// process is killed: the job is stopped and told so, the start page comes
// back.  Killed again right away, the program says so and closes rather
// than start the page for ever.
TEST_F(DesktopE2E, MainPageStartedAgainAfterItsWebProcessEndsTheJobToldAsItEnded) {
    const fs::path prog = ProgramWith(kPages / "crash.html");
    const fs::path pidFile = m_root / "ffmpeg.pid";
    WriteText(prog / "res/ffmpeg", "#!/bin/sh\necho $$ > '" + pidFile.string() + ".tmp'\nmv '" + pidFile.string() +
                                       ".tmp' '" + pidFile.string() + "'\nexec sleep 120\n");
    fs::permissions(prog / "res/ffmpeg", fs::perms::owner_all);
    fs::create_directories(m_root / "songs");
    const fs::path song = m_root / "songs/song.mp3";
    WriteText(song, "not really a song");

    ASSERT_TRUE(Start(prog, {song.string()}));
    const std::string job = m_run.WaitForLine("SHELL: title VELMORA-E2E {\"mode\":\"crash\",\"state\":\"job\"", 60s);
    ASSERT_NE(job.find("\"started\":true"), std::string::npos) << m_run.Log();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(pidFile); }, 20s));
    // The job kept the child's id as it started it, before the child ran a
    // line of its script: the id file is there only after that.
    const pid_t tool = std::atoi(ReadText(pidFile).c_str());
    const WindowBox main = WaitForMain(10s);
    ASSERT_TRUE(main.Found());
    Shot("job-running");

    const auto web = WebProcessesOf(m_run.Pid());
    ASSERT_EQ(web.size(), 1u) << "one view, one web process";
    size_t from = m_run.Log().size();
    kill(web[0], SIGKILL);
    // The start page comes back, and the message comes over it.
    EXPECT_FALSE(LineSince(from, "SHELL: title VELMORA-E2E {\"mode\":\"crash\",\"state\":\"fresh\"", 30s).empty())
        << "the start page did not come back";
    const std::string told = LineSince(from, "SHELL: told: ", 30s);
    EXPECT_NE(told.find("stopped working unexpectedly, so it has been started again"), std::string::npos) << told;
    EXPECT_NE(told.find("Preparing the song was stopped."), std::string::npos) << told;
    EXPECT_TRUE(WaitFor([&] { return Ended(tool); }, 10s)) << "the job's ffmpeg still runs";
    const std::string box = MessageBoxOver(main.id);
    ASSERT_FALSE(box.empty()) << "no message box";
    Shot("started-again-with-message");
    m_desktop->FocusAndWait(m_desktop->Box(box));
    m_desktop->Key("Return");
    EXPECT_TRUE(WaitFor([&] { return m_desktop->Search({"--name", "^Velmora$"}).size() == 1; }, 10s));

    // At once again: the program closes, saying why.
    const auto again = WebProcessesOf(m_run.Pid());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], web[0]);
    from = m_run.Log().size();
    kill(again[0], SIGKILL);
    const std::string toldAgain = LineSince(from, "SHELL: told: ", 30s);
    EXPECT_NE(toldAgain.find("stopped working again right after"), std::string::npos) << toldAgain;
    const std::string lastBox = MessageBoxOver(main.id);
    ASSERT_FALSE(lastBox.empty());
    m_desktop->FocusAndWait(m_desktop->Box(lastBox));
    Shot("ended-again");
    m_desktop->Key("Return");
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

// The real start page whose web process is killed comes back, with the
// message over it.
TEST_F(DesktopE2E, RealStartPageComesBackAfterItsWebProcessEnds) {
    ASSERT_TRUE(Start(ProgramFolder()));
    const std::string loaded = StartPageLoaded();
    ASSERT_FALSE(m_run.WaitForLine(loaded, 60s).empty()) << m_run.Log();
    // (The page's title may come before or after its load is told.)
    ASSERT_TRUE(WaitOut("SHELL: title Velmora - Turn your music into a ringtone", 30s));
    const WindowBox main = m_desktop->WaitForWindow("^Velmora$", 10s);
    ASSERT_TRUE(main.Found());
    const auto web = WebProcessesOf(m_run.Pid());
    ASSERT_EQ(web.size(), 1u);
    const size_t from = m_run.Log().size(), reported = ReportMark();
    kill(web[0], SIGKILL);
    EXPECT_FALSE(LineSince(from, loaded, 30s).empty()) << m_run.Log();
    const std::string told = LineSince(from, "SHELL: told: ", 30s);
    EXPECT_EQ(told, "SHELL: told: Velmora's window stopped working unexpectedly, so it has been started again from "
                    "the beginning.");
    const std::string box = MessageBoxOver(main.id);
    ASSERT_FALSE(box.empty());
    // The page that came back has painted (its probe reported since).
    WaitForPageSince(reported, [](const PageState& s) { return s.Shows("scr-choose"); });
    Shot("real-start-page-with-message");
    m_desktop->FocusAndWait(m_desktop->Box(box));
    m_desktop->Key("Return");
    EXPECT_TRUE(WaitFor([&] { return m_desktop->Search({"--name", "^Velmora$"}).size() == 1; }, 10s));
    Shot("real-start-page-after");
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

// The last record of the person's work that the program took from the
// start page's address ("SHELL: page record: {...}"), in `log`.
std::string LastPageRecord(const std::string& log) {
    const std::string mark = "SHELL: page record: ";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) return "";
    const size_t end = log.find('\n', at);
    return end == std::string::npos ? "" : log.substr(at + mark.size(), end - at - mark.size());
}

// A song read, its part moved, fades, a format and "Even out the loudness"
// chosen, then the main page's web process killed: the start page comes
// back with the message and offers to go on with the song.  Going on opens
// the part screen as it was, from the working WAV still there (the song is
// not read again), and the ringtone made is that part with those fades, in
// that format, evened out.
TEST_F(DesktopE2E, KilledPageGoesOnWithTheSongAsItWas) {
    const fs::path prog = ProgramFolder();
    fs::create_directories(m_root / "songs");
    const fs::path song = m_root / "songs/Tune.ogg";
    ASSERT_TRUE(MakeSong("aevalsrc='0.3*sin(2*PI*330*t)':s=44100:d=40", song,
                         {"-ac", "2", "-c:a", "libvorbis", "-q:a", "3"}));
    ASSERT_TRUE(Start(prog, {song.string()}));
    ASSERT_TRUE(WaitForMain(60s).Found()) << m_run.Log();
    ASSERT_TRUE(WaitForPage([](const PageState& s) { return s.Shows("scr-segment") && s.focus == "ov-start"; }, 60s)
                    .Found()) << m_run.Log();

    // The default part of the 40 s is 10 s to 40 s: the start 3 s on, the
    // end 4 s back (13 s to 36 s); a fade in over 1 s and out over 0.5 s;
    // M4R, the next format; the loudness evened out.
    m_desktop->Key("shift+Up", 3);
    m_desktop->Keys({"Tab"});
    m_desktop->Key("shift+Down", 4);
    m_desktop->Key("Tab", kFadeIn - kEndHandle);
    m_desktop->Keys({"Down", "Down"});
    m_desktop->Key("Tab", kFadeOut - kFadeIn);
    m_desktop->Keys({"Down"});
    m_desktop->Key("Tab", kFormat - kFadeOut);
    m_desktop->Keys({"Down"});
    m_desktop->Key("Tab", kNormalize - kFormat);
    m_desktop->Keys({"space"});
    // The program has the page's record of all that.
    const std::vector<std::string> chosen{"\"part\":[1300,3600]", "\"fades\":[100,50]", "\"format\":\"m4r\"",
                                          "\"normalize\":true", "\"wav\":"};
    ASSERT_TRUE(WaitFor([&] {
        const std::string record = LastPageRecord(m_run.Log());
        return std::all_of(chosen.begin(), chosen.end(), [&](const std::string& c) { return Has(record, c); });
    }, 20s)) << LastPageRecord(m_run.Log());
    const std::string record = LastPageRecord(m_run.Log());
    const PageState before = WaitForPage([](const PageState& s) { return s.Shows("ov-start") && s.Shows("ov-end"); });
    ASSERT_TRUE(before.Found());
    Shot("part-chosen");

    const auto web = WebProcessesOf(m_run.Pid());
    ASSERT_EQ(web.size(), 1u);
    const size_t from = m_run.Log().size(), reported = ReportMark();
    kill(web[0], SIGKILL);
    const std::string told = LineSince(from, "SHELL: told: ", 30s);
    EXPECT_NE(told.find("so it has been started again. Your song is kept"), std::string::npos) << told;
    const std::string box = MessageBoxOver(m_main.id);
    ASSERT_FALSE(box.empty()) << "no message box";
    const PageState offer = WaitForPageSince(reported, [](const PageState& s) {
        return s.Shows("scr-choose") && s.Shows("btn-last") && s.Shows("msg-choose");
    });
    ASSERT_TRUE(offer.Found()) << "the song is not offered again";
    Shot("offered-with-message");
    m_desktop->FocusAndWait(m_desktop->Box(box));
    m_desktop->Key("Return");
    ASSERT_TRUE(WaitFor([&] { return m_desktop->Search({"--name", "^Velmora$"}).size() == 1; }, 10s));
    FocusMain();

    const size_t offered = ReportMark();
    Click("btn-last");
    const PageState part = WaitForPageSince(offered, [](const PageState& s) {
        return s.Shows("scr-segment") && s.focus == "ov-start";
    });
    ASSERT_TRUE(part.Found()) << "no part screen";
    for (const char* handle : {"ov-start", "ov-end"})
        EXPECT_EQ(part.at.at(handle).x, before.at.at(handle).x) << handle << " is not where it was";
    Shot("part-as-it-was");
    // The page that came back keeps its record from its own controls: with
    // the start 0.1 s on, the rest as before the page ended (the fades, the
    // format, the loudness choice, the working WAV).
    m_desktop->Keys({"Right"});
    std::string moved = record;
    moved.replace(moved.find("[1300,3600]"), 11, "[1310,3600]");
    EXPECT_TRUE(WaitFor([&] { return LastPageRecord(m_run.Log().substr(from)) == moved; }, 10s))
        << "before: " << record << "\nafter: " << LastPageRecord(m_run.Log().substr(from));
    EXPECT_EQ(m_run.Log().find("SHELL: title Velmora - Preparing your song", from), std::string::npos)
        << "the song was read again";

    Click("btn-make");
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - Making your ringtone - Evening out the loudness", 60s)
                     .empty()) << "not evened out";
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - Your ringtone is ready", 60s).empty()) << m_run.Log();
    Shot("made");
    const fs::path made = m_root / "songs/Tune - ringtone 0m13s-0m36s.m4r";
    ASSERT_TRUE(fs::exists(made)) << "no " << made;
    EXPECT_EQ(CodecName(made), "aac");
    EXPECT_NEAR(Duration(made), 22.9, 0.1);
    // The steady tone is as loud all through: the ringtone's ends are far
    // below its middle only because they fade.
    const double middle = velmora::testing::MeanVolumeOf(made, 5, 3);
    EXPECT_LT(velmora::testing::MeanVolumeOf(made, 0, 0.3), middle - 10) << "no fade in";
    EXPECT_LT(velmora::testing::MeanVolumeOf(made, -0.3, 0.3), middle - 6) << "no fade out";
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

// A page dialog whose web process is killed closes as by its close box and
// says so; the opener gets its value back, the main window goes on, and
// Ctrl+Q there closes the program.
TEST_F(DesktopE2E, PageDialogClosesWithAMessageWhenItsWebProcessEnds) {
    const fs::path prog = ProgramWith(kPages / "crash.html");
    ASSERT_TRUE(Start(prog, {"dialog"}));
    const WindowBox dialog = m_desktop->WaitForWindow("Crash dialog$", 60s);
    ASSERT_TRUE(dialog.Found()) << m_run.Log();
    // The main window, while it is the only one of its title.
    const WindowBox main = m_desktop->WaitForWindow("^Velmora$", 10s);
    WaitUntilPainted(250ms, 10s, "crash_dialog.html");
    Shot("dialog-open");
    const auto web = WebProcessesOf(m_run.Pid());
    ASSERT_EQ(web.size(), 2u) << "the main page's and the dialog's";
    const size_t from = m_run.Log().size();
    kill(web.back(), SIGKILL);  // the dialog's, started last

    const std::string told = LineSince(from, "SHELL: told: ", 30s);
    EXPECT_NE(told.find("The page of the \u201c" "Crash dialog\u201d window stopped working unexpectedly, so that "
                        "window has been closed."), std::string::npos) << told;
    EXPECT_TRUE(m_desktop->WaitUntilGone("Crash dialog$", 10s));
    const std::string box = MessageBoxOver(main.id);
    ASSERT_FALSE(box.empty()) << "no message box";
    m_desktop->FocusAndWait(m_desktop->Box(box));
    Shot("dialog-closed-with-message");
    m_desktop->Key("Return");
    const std::string back = m_run.WaitForLine("SHELL: title VELMORA-E2E {\"mode\":\"crash\",\"state\":\"dialog-back\"", 20s);
    EXPECT_NE(back.find("\"value\":\"opened\""), std::string::npos) << m_run.Log();
    EXPECT_FALSE(Ended(web.front())) << "the main page's web process goes on";

    // Ctrl+Q in the main window closes the program.
    ASSERT_TRUE(WaitFor([&] { return m_desktop->Search({"--name", "^Velmora$"}).size() == 1; }, 10s));
    ASSERT_TRUE(m_desktop->FocusAndWait(main));
    m_desktop->Keys({"ctrl+q"});
    EXPECT_EQ(m_run.WaitExit(20s), 0);
    EXPECT_TRUE(fs::is_empty(WorkingFolder())) << "the working folder goes as with the close box";
}

// ---- messages and the pointer ----

// The main page's view on the screen at the screen scale `scale` (GDK_SCALE):
// the program tells its geometry in the window's own pixels, the screen has
// `scale` of them to each.
ViewArea ScaledView(const WindowBox& w, const Geometry& g, int scale) {
    const int border = (w.w - g.clientW * scale) / 2;
    return {w.x + border + g.viewX * scale, w.y + w.h - border - (g.clientH - g.viewY) * scale, g.viewW * scale,
            g.viewH * scale};
}

// The elements of `ids` that the page shows outside its screen `screen`
// (the screen's section is the page's room between its header and
// footer): one that did not fit is cut off, or would have to be scrolled to.
std::vector<std::string> OutsideScreen(const PageState& s, const std::string& screen,
                                       const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    const Rect room = s.at.count(screen) ? s.at.at(screen) : Rect{};
    for (const std::string& id : ids) {
        if (!s.Shows(id)) continue;
        const Rect r = s.at.at(id);
        if (r.x < room.x || r.y < room.y || r.x + r.w > room.x + room.w || r.y + r.h > room.y + room.h)
            out.push_back(id);
    }
    return out;
}

class ClickAfterMessage : public DesktopE2E, public ::testing::WithParamInterface<int> {};

// The ready screen tells that the loudness could not be evened out (the
// program's mp3gain fails), above the buttons.  A real click on "Send to
// my phone" after the message has stood its time sends: the message goes at
// the click, so the button stays under the pointer from press to release.
// With that message, and with the failed send's below the button, every
// control stays on the screen; at the page's plain size and at screen
// scale 2.
TEST_P(ClickAfterMessage, SendToMyPhoneIsClickedAndTheMessageGoes) {
    const int scale = GetParam();
    const fs::path prog = ProgramFolder();
    fs::remove(prog / "res/mp3gain");
    WriteText(prog / "res/mp3gain", "#!/bin/sh\nexit 1\n");
    fs::permissions(prog / "res/mp3gain", fs::perms::owner_all);
    SetSetting("TENVCheck", "1");
    fs::create_directories(m_root / "songs");
    const fs::path song = m_root / "songs/Short.wav";
    ASSERT_TRUE(MakeSong("sine=frequency=523:sample_rate=22050:duration=8", song, {"-ac", "1"}));

    ASSERT_TRUE(Start(prog, {song.string()}, {"GDK_SCALE=" + std::to_string(scale)}));
    ASSERT_TRUE(WaitForMain(60s).Found()) << m_run.Log();
    m_view = ScaledView(m_main, GeometryIn(Out()), scale);
    ASSERT_TRUE(WaitForPage([](const PageState& s) { return s.Shows("scr-segment") && s.focus == "ov-start"; }).Found());
    Click("btn-make");
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - Your ringtone is ready - The loudness could not be evened out",
                                   60s, false).empty()) << m_run.Log();
    const PageState told = WaitForPage([](const PageState& s) { return s.Shows("msg-done") && s.focus == "btn-send"; });
    ASSERT_TRUE(told.Found());
    const std::vector<std::string> controls{"msg-done", "btn-play-rt", "btn-share", "in-phone", "in-network",
                                            "btn-send", "msg-send"};
    EXPECT_EQ(OutsideScreen(told, "scr-done", controls), std::vector<std::string>{});
    // A message stays through the person's actions for its first 1.5 s;
    // the press comes after.
    std::this_thread::sleep_for(1600ms);
    Shot("ready-with-message");

    Click("btn-send");
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - Sending your ringtone", 20s, false).empty())
        << "the click on \"Send to my phone\" did not send\n" << m_run.Log();
    // The send fails (no server), and says so below the button; the
    // loudness message has gone.
    const PageState after = WaitForPage([](const PageState& s) { return s.Shows("msg-send"); });
    ASSERT_TRUE(after.Found());
    EXPECT_FALSE(after.Shows("msg-done"));
    EXPECT_EQ(OutsideScreen(after, "scr-done", controls), std::vector<std::string>{});
    Shot("sent-message-gone");
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, ClickAfterMessage, ::testing::Values(1, 2),
                         [](const auto& info) { return "screen_" + std::to_string(info.param); });

// ---- Ctrl+Q and the second copy ----

// Ctrl+Q in a page dialog closes the whole program, as the main window's
// close box does (the dialog with it).  With Large Text the dialog's page
// area has grown as the main window's has (420 by 220 asked, at 1.25).
TEST_F(DesktopE2E, CtrlQInAPageDialogClosesTheProgram) {
    const fs::path prog = ProgramWith(kPages / "crash.html");
    ASSERT_TRUE(Start(prog, {"dialog"}, {"GDK_DPI_SCALE=1.25"}));
    const WindowBox dialog = m_desktop->WaitForWindow("Crash dialog$", 60s);
    ASSERT_TRUE(dialog.Found()) << m_run.Log();
    EXPECT_GE(dialog.w, 525);
    EXPECT_GE(dialog.h, 275 + 20);  // and its title bar
    WaitUntilPainted(250ms, 10s, "crash_dialog.html");
    Shot("dialog-at-1.25");
    ASSERT_TRUE(m_desktop->FocusAndWait(dialog));
    m_desktop->Keys({"ctrl+q"});
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

// "Open with" on two songs starts two copies: the second window goes apart
// from the first, which stays centred; a third takes the next place.
TEST_F(DesktopE2E, SecondCopysWindowIsPlacedApartFromTheFirst) {
    const fs::path prog = ProgramWith(kPages / "crash.html");
    ProgramRun second, third;
    ASSERT_TRUE(Start(prog, {}));
    const WindowBox first = m_desktop->WaitForWindow("^Velmora$", 60s);
    ASSERT_TRUE(first.Found());
    ASSERT_FALSE(m_run.WaitForLine("SHELL: loaded", 60s).empty());
    ASSERT_TRUE(second.Start(prog / "velmora", {}, Env(), m_root / "out2.txt"));
    WindowBox next;
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& id : m_desktop->Search({"--name", "^Velmora$"}))
            if (id != first.id) next = m_desktop->Box(id);
        return next.Found();
    }, 60s));
    // Both pages have painted: each one's probe has told.
    WaitFor([&] {
        const auto states = Reports().States();
        return std::count_if(states.begin(), states.end(), [](const PageState& s) { return s.n == 1; }) >= 2;
    }, 30s);
    Shot("two-copies");
    EXPECT_NEAR(first.x, (kScreenW - first.w) / 2, 1);
    EXPECT_NEAR(first.y, (kScreenH - first.h) / 2, 1);
    EXPECT_GE(std::abs(next.x - first.x), 40) << next.x << " " << first.x;
    EXPECT_GE(std::abs(next.y - first.y), 40) << next.y << " " << first.y;
    EXPECT_LE(next.x + next.w, kScreenW);
    EXPECT_LE(next.y + next.h, kScreenH);
    second.Stop();
    m_run.Stop();
    EXPECT_TRUE(fs::is_empty(WorkingFolder())) << "nothing of the places is left";
}

// --help and --version print and end, with no display at all; a song still
// opens the window (the other tests).
TEST(DesktopCommandLine, HelpAndVersionPrintAndExit) {
    for (const char* option : {"--help", "--version"}) {
        testing::Finished f = testing::RunToEnd({{(kProgramDir / "velmora").string(), option}, {"DISPLAY="}});
        EXPECT_EQ(f.code, 0) << option << ": " << f.out;
        if (std::string(option) == "--help") {
            EXPECT_EQ(f.out.rfind("Usage: velmora [SONG]\n", 0), 0u) << f.out;
            EXPECT_NE(f.out.find("VELMORA_CD_DEVICES"), std::string::npos) << f.out;
        } else {
            EXPECT_EQ(f.out, "Velmora 3.0.0\n");
        }
    }
}

// The tests' X server, gone between two programs of a test, is told and
// started again on its display, where the next program then opens.
TEST(TestXServer, AnEndedServerIsToldAndStartedAgainOnItsDisplay) {
    XServer x;
    ASSERT_TRUE(x.Start());
    const std::string display = x.Display();
    const Desktop desktop(display);
    ASSERT_EQ(desktop.Xdotool({"getdisplaygeometry"}), 0);
    // Its process is the one listening on the display's socket file.
    std::string listener;
    e2e::Run({"sh", "-c", "ss -xlpn | grep -F '/tmp/.X11-unix/X" + display.substr(1) + " ' | grep -o 'pid=[0-9]*'"}, {},
        &listener);
    const pid_t server = std::atoi(listener.c_str() + listener.find('=') + 1);
    ASSERT_GT(server, 0) << listener;
    ASSERT_EQ(kill(server, SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return !x.Responds(); }, 5s));
    EXPECT_NE(x.Story().find("ended by signal 9"), std::string::npos) << x.Story();
    ASSERT_TRUE(x.Revive());
    EXPECT_EQ(x.Display(), display);
    EXPECT_TRUE(x.Responds());
    EXPECT_EQ(desktop.Xdotool({"getdisplaygeometry"}), 0);
}

}  // namespace
}  // namespace velmora::e2e
