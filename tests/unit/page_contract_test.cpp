// The pages and the program agree: the start page's script, loaded in
// Node.js from the program folder as the page loads it, must show every
// value of common/page_contract.h under its page name, work out the zoom
// factor and the picture names as ondula and the waveform job do, and spell
// none of the shared texts out itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/page_contract.h"
#include "jobs/tool_commands.h"
#include "ondula/output_name.h"
#include "ondula/render.h"
#include "ondula/wav_header.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// The pairs 2999/3000, 8999/9000 and 38999/39000 sit on either side of a halfway point between
// multiples of 6000, where a rounding zoom would change. The rest are negative, zero, exact
// multiples and the largest int. The probe gets this same list, so a length added here is tested
// on both sides.
const std::vector<int> kLengths{-1, 0, 1, 2999, 3000, 8999, 9000, 6000 * 6 + 2999, 6000 * 6 + 3000,
                                6000 * 7, 6000 * 30, 2147483647};
// The names vary in shape: a one-letter extension, four characters with no dot at all, and a
// folder with a space and non-ASCII letters.
const std::vector<std::string> kWavs{"/tmp/w/song-1-ab12cd.rmx", "/x/y.wav", "a.b", "abcd", "/d\u00e9j\u00e0 vu/s.rmx"};

// The set answers whether a whole line was printed, in whatever order; the raw text is kept for
// failure messages.
struct Probe {
    std::set<std::string> lines;
    std::string text;
};

// Node.js runs once per test process, on the first call, and later tests read the same result. A
// failed run is therefore reported in whichever test asked first, while the others just find their
// lines missing.
const Probe& PageProbe() {
    static const Probe probe = [] {
        // The two folder macros must be string literals, since they are joined to the text beside
        // them at compile time. The probe comes from the source tree, the scripts it loads from
        // the program folder.
        std::vector<std::string> argv{VELMORA_NODE, VELMORA_SOURCE_DIR "/tests/unit/page_contract_probe.js",
                                      VELMORA_PROGRAM_DIR "/res/js"};
        for (int len : kLengths) argv.push_back(std::to_string(len));
        // Starts at a failing value, so a run that never sets the exit code cannot pass for a
        // success.
        int code = -1;
        Probe p;
        p.text = velmora::testing::Capture(argv, &code);
        // An ASSERT would not compile here, because it returns nothing from a lambda that must
        // return a Probe.
        EXPECT_EQ(code, 0) << p.text;
        std::istringstream in(p.text);
        for (std::string line; std::getline(in, line);) p.lines.insert(line);
        return p;
    }();
    return probe;
}

// Quotes the text and puts a backslash before quotes and backslashes, so a"b becomes "a\"b". Other
// bytes pass unchanged, so a shared text must hold no control characters, which JSON would write
// as escapes.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The value is already in its printed form, so numbers and texts are compared in the same way, as
// strings.
struct PageValue {
    const char* name;  // under Road.C
    std::string value;  // as JSON
};

std::string N(long v) { return std::to_string(v); }

}  // namespace

TEST(PageContract, PageSeesEveryValueOfTheProgram) {
    // The table is kept by hand: a value added to the contract is checked only once it has a row
    // here. The three passes are taken by position, so the order of NormalizeRuns() matters.
    const std::vector<PageValue> table{
        {"JOB.RUNNING", N(kJobRunning)},
        {"JOB.OK", N(kJobOk)},
        {"JOB.FAILED", N(kJobFailed)},
        {"REQUEST.RUNNING", N(kRequestRunning)},
        {"REQUEST.DONE", N(kRequestDone)},
        {"NORMALIZE.FIRST_PASS", N(NormalizeRuns()[0].running)},
        {"NORMALIZE.SECOND_PASS", N(NormalizeRuns()[1].running)},
        {"NORMALIZE.THIRD_PASS", N(NormalizeRuns()[2].running)},
        {"NORMALIZE.FIRST_FAILED", N(NormalizeRuns()[0].failed)},
        {"NORMALIZE.SECOND_FAILED", N(NormalizeRuns()[1].failed)},
        {"NORMALIZE.THIRD_FAILED", N(NormalizeRuns()[2].failed)},
        {"NORMALIZE.DONE", N(kNormalizeDone)},
        {"UPLOAD.DONE", N(kUploadDone)},
        {"UPLOAD.FAILED", N(kUploadFailed)},
        {"RIP.DONE", N(kRipDone)},
        {"RIP.BAD_DRIVE", N(kRipBadDrive)},
        {"RIP.NO_HANDLE", N(kRipNoHandle)},
        {"RIP.NO_DISC", N(kRipNoDisc)},
        {"RIP.BAD_TRACK", N(kRipBadTrack)},
        {"RIP.SINGLE_TRACK", N(kRipSingleTrack)},
        {"RIP.DATA_TRACK", N(kRipDataTrack)},
        {"RIP.NO_BUFFER", N(kRipNoBuffer)},
        {"RIP.FILE_ERROR", N(kRipFileError)},
        {"RIP.READ_ERROR", N(kRipReadError)},
        {"RIP.BROKEN", N(kRipBroken)},
        {"TIP_DIALOG.page", Json(kTipDialog.page)},
        {"TIP_DIALOG.title", Json(kTipDialog.title)},
        {"TIP_DIALOG.left", N(kTipDialog.left)},
        {"TIP_DIALOG.top", N(kTipDialog.top)},
        {"TIP_DIALOG.width", N(kTipDialog.width)},
        {"TIP_DIALOG.height", N(kTipDialog.height)},
        {"WAVE_WIDTH", N(ondula::kColumnsPerZoom)},
        {"WAVE_MAX_ZOOM", N(ondula::kMaxZoom)},
        {"WORKING_WAV_EXTENSION", Json(kWorkingWavExtension)},
        {"LIST_SEPARATOR", Json(kListSeparator)},
        {"CAUSE.NO_ROOM", Json(kCauseNoRoom)},
        {"CAUSE.CANNOT_WRITE", Json(kCauseCannotWrite)},
        {"CAUSE.SONG_MISSING", Json(kCauseSongMissing)},
        {"CAUSE.TOOL_MISSING", Json(kCauseToolMissing)},
        {"CAUSE.UNREADABLE", Json(kCauseUnreadable)},
        {"CAUSE.NAME_TAKEN", Json(kCauseNameTaken)},
        {"CAUSE.CHANGED", Json(kCauseChanged)},
        {"CAUSE.BAD_PART", Json(kCauseBadPart)},
        {"CAUSE.INCOMPLETE", Json(kCauseIncomplete)},

        {"DATA_TRACK", Json(kDataTrack)},
        {"CD_ERRORS.NO_DRIVES", Json(kCdNoDrives)},
        {"CD_ERRORS.INVALID_DRIVE", Json(kCdInvalidDrive)},
        {"CD_ERRORS.NO_HANDLE", Json(kCdNoHandle)},
        {"CD_ERRORS.NO_DISC", Json(kCdNoDisc)},
        {"CD_ERRORS.NOT_AUDIO", Json(kCdNotAudio)},
    };
    const Probe& page = PageProbe();
    for (const PageValue& v : table) {
        // The whole line must match, so a number printed in quotes or with a trailing space counts
        // as missing.
        const std::string line = std::string("C.") + v.name + "=" + v.value;
        EXPECT_TRUE(page.lines.count(line)) << "the page lacks " << line << "\npage:\n" << page.text;
    }
    // The dialog's page must also exist as a file in the source tree's res folder, not just have
    // the same name on both sides.
    EXPECT_TRUE(fs::is_regular_file(fs::path(VELMORA_SOURCE_DIR) / "res" / kTipDialog.page));
}

// The page offers the formats of the jobs' table, in its order, with the
// extension it names the ringtone by.
TEST(PageContract, PageOffersTheRingtoneFormatsOfTheTable) {
    // The array is built as one line of text, so the probe must print the keys in this same order
    // and without spaces.
    std::string rows = "[";
    for (const RingtoneFormat& f : kRingtoneFormats) {
        // Only the opening bracket is there before the first row, so the comma goes in from the
        // second row on.
        if (rows.size() > 1) rows += ",";
        rows += "{\"id\":" + Json(f.id) + ",\"extension\":" + Json(f.extension) + ",\"label\":" + Json(f.label) +
                ",\"phones\":" + Json(f.phones) + ",\"mime\":" + Json(f.mime) + "}";
    }
    const Probe& page = PageProbe();
    EXPECT_TRUE(page.lines.count("C.RINGTONE_FORMATS=" + rows + "]")) << rows << "\npage:\n" << page.text;
}

// The page draws at ondula's zoom factor and asks the program for the
// pictures' names (DTE_GetWaveformImage), which are the ones ondula writes.
TEST(PageContract, PageZoomAndTheProgramsPictureNamesFollowOndula) {
    const Probe& page = PageProbe();
    for (int len : kLengths) {
        // ondula's result is the reference; the program's own function and the page's printed line
        // are each held to it.
        const int ondulaZoom = ondula::zoom_factor(len);
        EXPECT_EQ(WaveZoomFactor(len), ondulaZoom) << len;
        EXPECT_TRUE(page.lines.count("zoom " + std::to_string(len) + "=" + std::to_string(ondulaZoom)))
            << "length " << len << ": ondula's zoom is " << ondulaZoom << "\n" << page.text;
    }
    for (const std::string& wav : kWavs)
        for (int zoom = 1; zoom <= kWaveMaxZoom; ++zoom)
            EXPECT_EQ(WaveformImagePath(wav, zoom), ondula::output_name(wav, zoom)) << wav << " at zoom " << zoom;
}

// A shared text written out in a page's script would no longer follow the
// program; the pages take them from the contract.
TEST(PageContract, PageScriptsSpellNoSharedText) {
    // No entry may be empty: the search below would then look for a bare quote and fail on nearly
    // any script.
    const std::vector<std::string> shared{kTipDialog.title, kTipDialog.page, kWorkingWavExtension,
                                          kWaveNameExtension, kListSeparator,  kDataTrack,
                                          kCdNoDrives,     kCdInvalidDrive, kCdNoHandle,
                                          kCdNoDisc,       kCdNotAudio,
                                          kCauseNoRoom, kCauseCannotWrite, kCauseSongMissing, kCauseToolMissing, kCauseUnreadable, kCauseNameTaken, kCauseChanged, kCauseBadPart, kCauseIncomplete};
    std::vector<fs::path> scripts;
    // Reads the source tree's scripts directly in this folder, without going into subfolders; the
    // HTML pages are added next for the script they hold inline.
    for (const auto& e : fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "res" / "js"))
        if (e.path().extension() == ".js") scripts.push_back(e.path());
    for (const auto& e : fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "res"))
        if (e.path().extension() == ".html") scripts.push_back(e.path());
    // With no files the loops below would check nothing and the test would pass.
    ASSERT_FALSE(scripts.empty());
    for (const fs::path& file : scripts) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& s : shared) {
            // The forms with only an opening quote also catch a longer literal that begins with
            // the text: for abc, both 'abc' and 'abcdef' are found.
            for (const std::string& quoted : {"'" + s + "'", "\"" + s + "\"", "'" + s, "\"" + s}) {
                EXPECT_EQ(text.str().find(quoted), std::string::npos) << file << " spells out " << quoted;
            }
        }
    }
}
