// The start page's modules as shipped (the program folder's res/, with the
// contract the build writes), run in WebKitGTK under a private X server
// with a scripted window.external instead of the program.  Each table of
// tables.js is a suite: every row is one fresh load of the page, whose
// injected harness answers the DTE_ calls from the row, presses what the
// row presses and reports the screen and the message the page ended on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/pages/page_host.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmora::pages;

const fs::path kHarness = fs::path(PAGES_TEST_DIR) / "harness.js";
const fs::path kTables = fs::path(PAGES_TEST_DIR) / "tables.js";

class PageEngine : public PageSuite {
protected:
    // Every row of `table`, each its own load of the page with its own
    // working folder.
    void RunTable(const std::string& table) {
        ASSERT_TRUE(fs::exists(kStartPage)) << kStartPage << " is not built";
        const std::string scripts = velmora::testing::ReadText(kTables) + "\n" + velmora::testing::ReadText(kHarness);
        int count = 1;
        for (int row = 0; row < count; ++row) {
            velmora::testing::TempDir work("page-engine");
            const std::string source =
                "window.PAGE_RUN = {table: '" + table + "', row: " + std::to_string(row) + "};\n" + scripts;
            const auto lines = Lines(s_host->Run(source, work.path()));
            ASSERT_GE(lines.size(), 3u) << table << " row " << row << ": the page did not report";
            ASSERT_EQ(lines[0], "row");
            count = std::atoi(lines[1].c_str());
            std::string details;
            for (size_t i = 3; i < lines.size(); ++i) details += "\n  " + lines[i];
            EXPECT_EQ(lines[2].rfind("PASS ", 0), 0u) << table << " row " << row << ": " << lines[2] << details;
        }
        EXPECT_GT(count, 1) << table << " has no rows";
    }
};

// Reading a song: the transcode and waveform jobs, their failures with
// their causes, Cancel, a song too short.
TEST_F(PageEngine, PrepareRoad) { RunTable("prepare"); }

// Making the ringtone: the next name, the Ringtones folder when the song's
// folder takes nothing, the faults no folder mends, the loudness passes.
TEST_F(PageEngine, RingtoneCutAndFallbacks) { RunTable("ringtone"); }

// A CD track: the listings' errors, every way the copy ends, the copy
// going on as a song.
TEST_F(PageEngine, CdRip) { RunTable("cd"); }

// Sending: the server's answer, its reason on failure, Cancel early and late.
TEST_F(PageEngine, Send) { RunTable("send"); }

// What the road keeps from screen to screen: the part, the fades, the song
// offered again or not, the loudness setting.
TEST_F(PageEngine, RoadKeepsWhatWasChosen) { RunTable("road"); }

// Song names, drives, folders, the server's answer and the phone's name with
// markup in them are shown as text: nothing from outside is parsed.
TEST_F(PageEngine, OutsideTextStaysText) { RunTable("outside"); }

// The page's translator given a hostile catalog builds no script, handler
// or script link: what it may not build shows as text.
TEST_F(PageEngine, HostileCatalogBuildsNothingThatRuns) { RunTable("catalog"); }

}  // namespace
