// Writes js/contract.js, the pages' copy of common/page_contract.h, to the
// file named by its one argument (standard output without one).  Run by the
// build; the pages read the values as VelmoraContract.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "common/page_contract.h"
#include "jobs/ringtone_formats.h"

namespace {

using velmora::kTipDialog;

// A script string literal: double quotes, with what JSON escapes escaped.
std::string Quoted(const char* text) { return velmora::JsonQuoted(text); }

// Takes long so that the int constants and the int32_t status enumerators both convert without a
// cast.
std::string Number(long value) { return std::to_string(value); }

using Fields = std::vector<std::pair<const char*, std::string>>;

// A frozen object, one field a line at `indent`.
std::string Frozen(const Fields& fields, const std::string& indent) {
    // The values must already be script text, since only Quoted adds quotes, and the keys are
    // written bare, so each has to be a valid script identifier. With indent "  " and the fields
    // RUNNING = "0" and OK = "1", the lines "RUNNING: 0," and "OK: 1" stand four spaces in and the
    // closing "})" two. Object.freeze does not reach into nested objects, which is why each nested
    // object goes through this function itself.
    std::string out = "Object.freeze({\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        out += indent + "  " + fields[i].first + ": " + fields[i].second;
        // The last field gets no comma, only the line break.
        out += i + 1 < fields.size() ? ",\n" : "\n";
    }
    return out + indent + "})";
}

// The ringtone formats as an array of frozen rows, in the table's order
// (the first is the default).
std::string Formats(const std::string& indent) {
    // The array is frozen as well as its rows; otherwise a page script could still add, drop or
    // reorder rows.
    std::string out = "Object.freeze([\n";
    for (int i = 0; i < velmora::kRingtoneFormatCount; ++i) {
        const velmora::RingtoneFormat& f = velmora::kRingtoneFormats[i];
        // The first indent places the row's opening line and the one handed to Frozen its fields
        // and closing brace. With indent "  " a row starts four spaces in and its fields six.
        out += indent + "  " +
               Frozen({{"id", Quoted(f.id)},
                       {"extension", Quoted(f.extension)},
                       {"label", Quoted(f.label)},
                       {"phones", Quoted(f.phones)},
                       {"mime", Quoted(f.mime)}},
                      indent + "  ");
        out += i + 1 < velmora::kRingtoneFormatCount ? ",\n" : "\n";
    }
    return out + indent + "])";
}

// Builds the whole script text in memory from the header's constants. A constant added to the
// header reaches the pages only once it is given a row here, and renaming a key breaks the page
// scripts that read it.
std::string Contract() {
    using namespace velmora;
    const std::string in = "  ";
    // The order here is the order in the written file. DATA_TRACK occurs twice with different
    // meanings: inside RIP it is the status number 206, at the top level the text "DATA" that a
    // listing gives in place of a track's length.
    const Fields top{
        {"JOB", Frozen({{"RUNNING", Number(kJobRunning)}, {"OK", Number(kJobOk)}, {"FAILED", Number(kJobFailed)}},
                       in)},
        {"REQUEST", Frozen({{"RUNNING", Number(kRequestRunning)}, {"DONE", Number(kRequestDone)}}, in)},
        {"NORMALIZE", Frozen({{"FIRST_PASS", Number(kNormalizeFirstPass)},
                              {"SECOND_PASS", Number(kNormalizeSecondPass)},
                              {"THIRD_PASS", Number(kNormalizeThirdPass)},
                              {"DONE", Number(kNormalizeDone)},
                              {"FIRST_FAILED", Number(kNormalizeFirstFailed)},
                              {"SECOND_FAILED", Number(kNormalizeSecondFailed)},
                              {"THIRD_FAILED", Number(kNormalizeThirdFailed)}},
                             in)},
        {"UPLOAD", Frozen({{"DONE", Number(kUploadDone)}, {"FAILED", Number(kUploadFailed)}}, in)},
        {"RIP", Frozen({{"DONE", Number(kRipDone)},
                        {"BAD_DRIVE", Number(kRipBadDrive)},
                        {"NO_HANDLE", Number(kRipNoHandle)},
                        {"NO_DISC", Number(kRipNoDisc)},
                        {"BAD_TRACK", Number(kRipBadTrack)},
                        {"SINGLE_TRACK", Number(kRipSingleTrack)},
                        {"DATA_TRACK", Number(kRipDataTrack)},
                        {"NO_BUFFER", Number(kRipNoBuffer)},
                        {"FILE_ERROR", Number(kRipFileError)},
                        {"READ_ERROR", Number(kRipReadError)},
                        {"BROKEN", Number(kRipBroken)}},
                       in)},
        {"TIP_DIALOG", Frozen({{"page", Quoted(kTipDialog.page)},
                               {"title", Quoted(kTipDialog.title)},
                               {"left", Number(kTipDialog.left)},
                               {"top", Number(kTipDialog.top)},
                               {"width", Number(kTipDialog.width)},
                               {"height", Number(kTipDialog.height)}},
                              in)},
        {"WAVE", Frozen({{"COLUMNS_PER_ZOOM", Number(kWaveColumnsPerZoom)},
                         {"MAX_ZOOM", Number(kWaveMaxZoom)},
                         {"LENGTH_PER_ZOOM", Number(kWaveLengthPerZoom)}},
                        in)},
        {"WORKING_WAV_EXTENSION", Quoted(kWorkingWavExtension)},
        {"RINGTONE_FORMATS", Formats(in)},
        {"LIST_SEPARATOR", Quoted(kListSeparator)},
        {"CAUSE", Frozen({
                          {"NO_ROOM", Quoted(kCauseNoRoom)},
                          {"CANNOT_WRITE", Quoted(kCauseCannotWrite)},
                          {"SONG_MISSING", Quoted(kCauseSongMissing)},
                          {"TOOL_MISSING", Quoted(kCauseToolMissing)},
                          {"UNREADABLE", Quoted(kCauseUnreadable)},
                          {"NAME_TAKEN", Quoted(kCauseNameTaken)},
                          {"CHANGED", Quoted(kCauseChanged)},
                          {"BAD_PART", Quoted(kCauseBadPart)},
                          {"INCOMPLETE", Quoted(kCauseIncomplete)}},
                         in)},
        {"DATA_TRACK", Quoted(kDataTrack)},
        {"CD_ERRORS", Frozen({{"NO_DRIVES", Quoted(kCdNoDrives)},
                              {"INVALID_DRIVE", Quoted(kCdInvalidDrive)},
                              {"NO_HANDLE", Quoted(kCdNoHandle)},
                              {"NO_DISC", Quoted(kCdNoDisc)},
                              {"NOT_AUDIO", Quoted(kCdNotAudio)}},
                             in)},
    };
    // The result is a single const declaration, so a page has to load the script before those that
    // use VelmoraContract, and loading it twice into one page is an error.
    return "/* What the pages and the program agree on: written when the program is\n"
           "   built, from common/page_contract.h.  Change the header, not this file. */\n"
           "const VelmoraContract = " +
           Frozen(top, "") + ";\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The text is complete before the output is opened, because opening with "w" empties an
    // existing file at once.
    const std::string text = Contract();
    std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    // Only a failed fopen gives null here, so argv[1] exists.
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Written bytes may still sit in the stdio buffer, so a full disk can show up only when it is
    // flushed; a matching fwrite count alone does not prove success. The close or flush stands
    // first in the condition so that it also runs after a short write. Standard output is flushed
    // but not closed.
    if ((out != stdout ? std::fclose(out) : std::fflush(out)) != 0 || !written) {
        std::fprintf(stderr, "page_contract_js: could not write %s\n", argc > 1 ? argv[1] : "the contract");
        // The nonzero exit code is what lets the build notice that the contract was not written
        // whole.
        return 1;
    }
    return 0;
}
