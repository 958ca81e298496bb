// The start page's record of the person's work (res/js/resume.js) in the
// real browser engine: the page as the build installs it, opened with a
// record in its address as the program opens it once the page's web
// process has ended, a scripted window.external in place of the program
// (the pages' harness, tests/pages/harness.js), one row of
// pages/resume_tables.js per load of the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/pages/page_host.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace velmora::pages {
namespace {

const fs::path kHarness = fs::path(VELMORA_SOURCE_DIR) / "tests/pages/harness.js";
const fs::path kTables = fs::path(E2E_PAGES) / "resume_tables.js";

class ResumePage : public PageSuite {};

// Offered, gone on with (from the working WAV, or read again), the ringtone
// cut as chosen; the record kept as the person goes and dropped with a song
// refused; and every record with a field wrong dropped whole.
TEST_F(ResumePage, RecordKeptOfferedAndChecked) {
    ASSERT_TRUE(fs::exists(kStartPage)) << kStartPage << " is not built";
    const std::string scripts = velmora::testing::ReadText(kTables) + "\n" + velmora::testing::ReadText(kHarness);
    int count = 1;
    for (int row = 0; row < count; ++row) {
        velmora::testing::TempDir work("resume-page");
        const auto lines =
            Lines(s_host->Run("window.PAGE_RUN = {table: 'resume', row: " + std::to_string(row) + "};\n" + scripts,
                              work.path()));
        ASSERT_GE(lines.size(), 3u) << "row " << row << ": the page did not report";
        ASSERT_EQ(lines[0], "row");
        count = std::atoi(lines[1].c_str());
        std::string details;
        for (size_t i = 3; i < lines.size(); ++i) details += "\n  " + lines[i];
        EXPECT_EQ(lines[2].rfind("PASS ", 0), 0u) << "row " << row << ": " << lines[2] << details;
    }
}

}  // namespace
}  // namespace velmora::pages
