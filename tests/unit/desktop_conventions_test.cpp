// The program as a desktop program: what the command line asks before any
// window, Ctrl+Q, the song kinds Linux users keep, the page area under the
// desktop's text scale, and where the window of a second running copy goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/gtk/desktop_rules.h"
#include "app/gtk/file_patterns.h"
#include "app/gtk/key_filter.h"
#include "app/gtk/recovery_report.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(StartMode, HelpAndVersionWinOverASongOthersRun) {
    struct {
        std::vector<std::string> argv;
        StartMode mode;
    } cases[] = {
        {{"velmora"}, StartMode::Run},
        {{"velmora", "/m/song.mp3"}, StartMode::Run},
        {{"velmora", "-x", "song.mp3"}, StartMode::Run},
        {{"velmora", "--helpful.mp3"}, StartMode::Run},
        {{"velmora", "--help"}, StartMode::Help},
        {{"velmora", "-h"}, StartMode::Help},
        {{"velmora", "song.mp3", "--help"}, StartMode::Help},
        {{"velmora", "--version"}, StartMode::Version},
        {{"velmora", "--version", "--help"}, StartMode::Version},
        {{"velmora", "--", "--help"}, StartMode::Run},  // a song of that name
        {{}, StartMode::Run},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.argv) line += a + " ";
        EXPECT_EQ(StartModeOf(c.argv), c.mode) << line;
    }
}

TEST(StartMode, TextsNameTheProgramItsVersionAndItsSettings) {
    EXPECT_EQ(VersionText(), "Velmora 3.0.0\n");
    const std::string help = HelpText("/usr/bin/velmora");
    EXPECT_EQ(help.rfind("Usage: velmora [SONG]\n", 0), 0u) << help;
    for (const char* part : {"--help", "--version", "VELMORA_SERVER", "VELMORA_CD_DEVICES", "read at once"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

TEST(KeyFilter, CtrlQClosesTheProgramFromAnywhere) {
    for (bool editable : {false, true}) {
        KeyEvent q;
        q.keyval = 'q';
        q.ctrl = true;
        q.editable = editable;
        EXPECT_EQ(FilterKey(q), (KeyVerdict{true, false, EditCommand::None, true})) << editable;
        q.keyval = 'Q';  // Caps Lock on
        EXPECT_TRUE(FilterKey(q).quit);
        q.press = false;  // the release does nothing more
        EXPECT_FALSE(FilterKey(q).quit);
    }
    KeyEvent plain;
    plain.keyval = 'q';
    EXPECT_EQ(FilterKey(plain), KeyVerdict{});  // typing a q
    KeyEvent altQ = plain;
    altQ.ctrl = altQ.alt = true;
    EXPECT_FALSE(FilterKey(altQ).quit);
    KeyEvent shiftQ = plain;
    shiftQ.ctrl = shiftQ.shift = true;
    EXPECT_FALSE(FilterKey(shiftQ).quit);
}

TEST(SongKinds, LosslessAndOpusFilesAreSongs) {
    for (const char* song : {"/m/a.flac", "/m/A.FLAC", "/m/b.opus", "/m/c.aiff", "/m/c.aif", "/m/c.AIFC",
                             "/m/Apple Lossless.m4a"})
        EXPECT_TRUE(IsSongFileName(song)) << song;
    for (const char* other : {"/m/a.flac.txt", "/m/a.mid", "/m/a.ape"}) EXPECT_FALSE(IsSongFileName(other)) << other;
    // Every kind has a filter of its own too, after the six classic ones.
    const std::string all = kMediaFilters[0].patterns;
    for (size_t i = 1; i < std::size(kMediaFilters); ++i)
        for (const std::string& p : SplitPatterns(kMediaFilters[i].patterns))
            EXPECT_NE(all.find(p), std::string::npos) << p;
    EXPECT_STREQ(kMediaFilters[6].description, "FLAC Audio Files (flac)");
}

// File managers offer the program every song the chooser takes: the
// desktop entry lists the type the system's MIME database gives each of
// the chooser's extensions, and asks for startup notification.
TEST(DesktopEntry, ListsTheTypeOfEveryKindTheChooserTakes) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/res/velmora.desktop.in");
    std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(entry.empty());
    EXPECT_NE(entry.find("\nStartupNotify=true\n"), std::string::npos);
    const auto at = entry.find("\nMimeType=");
    ASSERT_NE(at, std::string::npos);
    const std::string types = entry.substr(at + 10, entry.find('\n', at + 1) - at - 10);
    std::ifstream globs("/usr/share/mime/globs2");
    if (!globs) GTEST_SKIP() << "no MIME database";
    std::vector<std::string> lines;
    for (std::string line; std::getline(globs, line);) lines.push_back(line);
    for (const std::string& pattern : SplitPatterns(kMediaFilters[0].patterns)) {
        // globs2 lists "weight:type:pattern", the strongest first.
        std::string type;
        for (const std::string& line : lines) {
            const auto a = line.find(':'), b = line.find(':', a + 1);
            if (a == std::string::npos || b == std::string::npos || line.substr(b + 1) != pattern) continue;
            type = line.substr(a + 1, b - a - 1);
            break;
        }
        ASSERT_FALSE(type.empty()) << pattern;
        EXPECT_NE((";" + types).find(";" + type + ";"), std::string::npos) << pattern << " is " << type;
    }
    EXPECT_NE(types.find("video/mp4;"), std::string::npos);
}

TEST(PageArea, GrowsWithTheTextScaleSoThePageStaysWhole) {
    struct {
        double dpi;
        WindowSize area;
    } cases[] = {
        {96, {760, 470}}, {120, {950, 588}}, {144, {1140, 705}}, {192, {1520, 940}},
        {0, {760, 470}},  {-5, {760, 470}},  {72, {570, 353}},
    };
    for (const auto& c : cases) {
        const double zoom = TextZoomForResolution(c.dpi);
        const WindowSize area = ScaledPageArea(760, 470, zoom);
        EXPECT_EQ(area, c.area) << c.dpi;
        // Laid out at the zoom, the area holds the whole 760 by 470 page.
        EXPECT_GE(int(area.width / zoom + 1e-9), 760) << c.dpi;
        EXPECT_GE(int(area.height / zoom + 1e-9), 470) << c.dpi;
    }
    // Whatever a page dialog asks for stays a usable number.
    EXPECT_EQ(ScaledPageArea(-40, int64_t{1} << 40, 1.5), (WindowSize{1, 1 << 30}));
}

TEST(PageArea, ZoomedOutWhereTheScreenIsTooSmall) {
    const WindowSize page{762, 472}, frame{12, 76};
    EXPECT_DOUBLE_EQ(ZoomThatFits(page, 1.5, frame, {1280, 800}), 1.5);
    const double fit = ZoomThatFits(page, 2.0, frame, {1280, 800});
    EXPECT_LT(fit, 2.0);
    EXPECT_LE(ScaledPageArea(page.width, page.height, fit).height + frame.height, 800);
    EXPECT_DOUBLE_EQ(ZoomThatFits(page, 2.0, frame, {}), 2.0);  // screen unknown
}

TEST(WindowSlots, FirstCentredOthersApartAndInside) {
    const WindowSize window{774, 530};
    const ScreenArea area{0, 0, 1280, 800};
    const Position centre = SlotPosition(window, area, 0, 48);
    EXPECT_EQ(centre, (Position{253, 135}));
    EXPECT_EQ(SlotPosition(window, area, 1, 48), (Position{301, 183}));
    for (int slot = 1; slot < 40; ++slot) {
        const Position p = SlotPosition(window, area, slot, 48);
        EXPECT_FALSE(p == centre) << slot;
        EXPECT_GE(p.x, 0);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.x + window.width, 1280) << slot;
        EXPECT_LE(p.y + window.height, 800) << slot;
    }
    // A window as large as the area stays at its corner.
    EXPECT_EQ(SlotPosition({1400, 900}, {10, 20, 1280, 800}, 3, 48), (Position{10, 20}));
}

TEST(WindowSlots, EachRunningCopyTakesTheLowestFreeSlot) {
    testing::TempDir dir("velmora-slots");
    const fs::path base = dir.path();
    auto folder = [&](const std::string& name) {
        fs::create_directories(base / name);
        return (base / name).string() + "/";
    };
    const std::string b0 = base.string();
    const std::string a = folder("run-a"), b = folder("run-b"), c = folder("run-c");
    EXPECT_EQ(TakeWindowSlot(b0, "run-", a, ":0"), 0);
    EXPECT_EQ(TakeWindowSlot(b0, "run-", b, ":0"), 1);
    EXPECT_EQ(TakeWindowSlot(b0, "run-", c, ":0"), 2);
    // A copy on another display is centred there.
    EXPECT_EQ(TakeWindowSlot(b0, "run-", folder("run-x"), ":1"), 0);
    // The first copy ends (its folder goes): the next one takes its slot.
    fs::remove_all(base / "run-a");
    EXPECT_EQ(TakeWindowSlot(b0, "run-", folder("run-d"), ":0"), 0);
    // Other folders and unreadable notes count for nothing.
    fs::create_directories(base / "other");
    std::ofstream(base / "other/window-slot") << "3 :0\n";
    std::ofstream(base / "run-c/window-slot") << "junk";
    EXPECT_EQ(TakeWindowSlot(b0, "run-", folder("run-e"), ":0"), 2);
    EXPECT_EQ(TakeWindowSlot((base / "missing").string(), "run-", folder("run-f"), ":0"), 0);
}

// What the person is told when a page's web process ended: each job whose
// status moved while it was being stopped, as it truly ended; jobs that
// were idle or had finished before are not mentioned.
TEST(PageEnded, EachJobToldAsItEnded) {
    JobSnapshot idle;  // never started: all 0
    const std::string plain = MainPageEndedMessage(PageEnd::Crashed, idle, idle, false);
    EXPECT_EQ(plain, "Velmora's window stopped working unexpectedly, so it has been started again from the beginning.");

    struct {
        JobSnapshot before, after;
        const char* told;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, "Preparing the song was stopped."},
        {{1, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, "Drawing the waveform was stopped."},
        {{1, 1, 0, 0, 0, 0}, {1, 1, 2, 0, 0, 0}, "Making the ringtone was stopped: no ringtone was saved."},
        {{1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, "Making the ringtone had finished: the ringtone was saved."},
        {{1, 1, 1, 30, 0, 0}, {1, 1, 1, 100, 0, 0}, "Evening out the ringtone's loudness had finished."},
        {{1, 1, 1, 30, 0, 0}, {1, 1, 1, 202, 0, 0}, "Evening out the ringtone's loudness was stopped."},
        {{1, 1, 1, 100, 40, 0}, {1, 1, 1, 100, 101, 0}, "Sending the ringtone was stopped: it was not sent."},
        {{1, 1, 1, 100, 99, 0}, {1, 1, 1, 100, 100, 0}, "Sending the ringtone had finished: it was sent."},
        {{0, 0, 0, 0, 0, 37}, {0, 0, 0, 0, 0, 201}, "Copying the CD track was stopped."},
    };
    for (const auto& c : cases) {
        const std::string text = MainPageEndedMessage(PageEnd::Crashed, c.before, c.after, false);
        EXPECT_EQ(text, plain + "\n\nWhat was under way:\n\u2022 " + c.told) << c.told;
    }
    // A job that finished before the page ended is not news; a worker that
    // had not ended yet is said to be ending.
    const JobSnapshot done{1, 1, 1, 100, 100, 0};
    EXPECT_EQ(MainPageEndedMessage(PageEnd::Crashed, done, done, false), plain);
    EXPECT_NE(MainPageEndedMessage(PageEnd::Crashed, done, done, true).find("still ending"), std::string::npos);
    EXPECT_EQ(MainPageEndedMessage(PageEnd::OutOfMemory, idle, idle, false).rfind(
                  "Velmora's window ran out of memory and stopped", 0), 0u);

    EXPECT_EQ(DialogPageEndedMessage(PageEnd::Crashed, "  Velmora - Tip of the day"),
              "The page of the \u201cVelmora - Tip of the day\u201d window stopped working unexpectedly, so that window "
              "has been closed.");
    EXPECT_EQ(DialogPageEndedMessage(PageEnd::OutOfMemory, "  "),
              "The page of a window ran out of memory and stopped, so that window has been closed.");
}

}  // namespace
}  // namespace velmora
