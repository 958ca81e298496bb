/*
 * Turns the end of a page into text for the person, and carries the start page's record across the
 * restart in its address. For the main window's message, two job snapshots are compared status by
 * status; each one that moved is classed on its job's own scale and may add a bullet line. For the
 * record, PageRecordIn takes the value out of the address shown, decodes it and checks its form,
 * and StartPageWithRecord appends it to the address to load. Nothing is kept here between calls,
 * so the caller holds the earlier snapshot and the record.
 */
#include "app/gtk/recovery_report.h"

#include <algorithm>

#include "app/texts.h"
#include "bridge/page_origin.h"

namespace velmora {
namespace {

// How a job's final status reads: finished well, failed or stopped, or not
// final yet.
enum class Outcome { Running, Done, Stopped };

// Used for the transcode, waveform and ringtone statuses. Values other than 1 and 2, 0 included,
// count as running, so AddLine writes nothing for them.
Outcome ToolJob(int32_t s) { return s == 1 ? Outcome::Done : s == 2 ? Outcome::Stopped : Outcome::Running; }
// Normalize: 0 to 80 steps under way, 100 done, 201 and up failed.
Outcome NormalizeJob(int32_t s) { return s == 100 ? Outcome::Done : s > 100 ? Outcome::Stopped : Outcome::Running; }
// Upload: 0 to 99 percent, 100 sent, 101 failed.
Outcome UploadJob(int32_t s) { return s == 100 ? Outcome::Done : s > 100 ? Outcome::Stopped : Outcome::Running; }
// CD rip: 0 to 99 percent, 100 copied, 201 and up failed.
Outcome RipJob(int32_t s) { return s == 100 ? Outcome::Done : s > 100 ? Outcome::Stopped : Outcome::Running; }

// Both texts are untranslated message ids: callers mark the literals with N_, and AddLine
// translates the one it picks.
struct JobLine {
    const char* done;
    const char* stopped;
};

void AddLine(std::string& text, int32_t before, int32_t after, Outcome (*outcome)(int32_t), const JobLine& line) {
    // A status that did not move is no news, even a final one: 100 before and after ended earlier.
    // An upload going from 40 to 101 adds the stopped line; from 40 to 60 it adds nothing.
    if (before == after) return;
    switch (outcome(after)) {
    case Outcome::Done: text += std::string("\n\u2022 ") + _(line.done); break;
    case Outcome::Stopped: text += std::string("\n\u2022 ") + _(line.stopped); break;
    case Outcome::Running: break;
    }
}

// The first "%s" of a translated pattern replaced by `value`.
std::string Fill(const char* pattern, const std::string& value) {
    std::string text = pattern;
    const size_t at = text.find("%s");
    // The inserted value is not searched again, so a window title that itself contains "%s" stays
    // as it is. A pattern without the marker comes back unchanged.
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

// The order must match the fields of JobSnapshot: all are int32_t, so two swapped values would
// still compile and report the wrong job. The statuses are loaded one after another, not as a
// single atomic step.
JobSnapshot SnapshotJobs(const JobState& jobs) {
    return {Load(jobs.m_tsStatus), Load(jobs.m_wfStatus),  Load(jobs.m_rtStatus),
            Load(jobs.m_norStatus), Load(jobs.m_upStatus), Load(jobs.m_ripStatus)};
}

std::string MainPageEndedMessage(PageEnd how, const JobSnapshot& before, const JobSnapshot& after,
                                 bool stillEnding, bool songKept) {
    std::string text;
    if (songKept)
        text = how == PageEnd::OutOfMemory
                   ? _("Velmora's window ran out of memory and stopped, so it has been started again. Your song "
                       "is kept: you can go on with it where you were.")
                   : _("Velmora's window stopped working unexpectedly, so it has been started again. Your song is "
                       "kept: you can go on with it where you were.");
    else
        text = how == PageEnd::OutOfMemory
                   ? _("Velmora's window ran out of memory and stopped, so it has been started again from the beginning.")
                   : _("Velmora's window stopped working unexpectedly, so it has been started again from the beginning.");
    // The song being prepared is the one kept: it is read again when the
    // person goes on with it, not chosen again.
    std::string jobs;
    AddLine(jobs, before.transcode, after.transcode, ToolJob,
            {songKept ? N_("Preparing the song had finished.")
                      : N_("Preparing the song had finished, but the song has to be chosen again."),
             N_("Preparing the song was stopped.")});
    AddLine(jobs, before.waveform, after.waveform, ToolJob,
            {songKept ? N_("Drawing the waveform had finished.")
                      : N_("Drawing the waveform had finished, but the song has to be chosen again."),
             N_("Drawing the waveform was stopped.")});
    AddLine(jobs, before.ringtone, after.ringtone, ToolJob,
            {N_("Making the ringtone had finished: the ringtone was saved."),
             N_("Making the ringtone was stopped: no ringtone was saved.")});
    AddLine(jobs, before.normalize, after.normalize, NormalizeJob,
            {N_("Evening out the ringtone's loudness had finished."),
             N_("Evening out the ringtone's loudness was stopped.")});
    AddLine(jobs, before.upload, after.upload, UploadJob,
            {N_("Sending the ringtone had finished: it was sent."),
             N_("Sending the ringtone was stopped: it was not sent.")});
    AddLine(jobs, before.rip, after.rip, RipJob,
            {N_("Copying the CD track had finished, but the track has to be chosen again."),
             N_("Copying the CD track was stopped.")});
    if (stillEnding) jobs += std::string("\n\u2022 ") + _("Some work was still ending; nothing more comes of it.");
    // Each bullet brings its own leading line break, so the heading is joined to them directly,
    // and it is left out when there are none. Work still ending is enough to bring it in, even if
    // no status moved.
    if (!jobs.empty()) text += std::string("\n\n") + _("What was under way:") + jobs;
    return text;
}

std::string DialogPageEndedMessage(PageEnd how, const std::string& title) {
    // Page dialogs' captions begin with blanks of their own.
    const auto first = title.find_first_not_of(' ');
    // "  Velmora " has its first letter at 2 and its last at 8, so 7 characters are kept. An empty
    // or all-blank title gives npos and ends up as "a window".
    const std::string bare = first == std::string::npos ? "" : title.substr(first, title.find_last_not_of(' ') - first + 1);
    const std::string name = bare.empty() ? _("a window") : Fill(_("the \u201c%s\u201d window"), bare);
    // TRANSLATORS: %s is "a window" or the window's name, as translated above.
    return Fill(how == PageEnd::OutOfMemory ? _("The page of %s ran out of memory and stopped, so that window has been closed.")
                                            : _("The page of %s stopped working unexpectedly, so that window has been closed."),
                name);
}

std::string MainPageEndedAgainMessage() {
    return _("Velmora's window stopped working again right after it was started again, so Velmora closes.");
}

namespace {

// Shared by the reading and the writing side, and the same name the page uses in its address.
constexpr const char* kRecordName = "resume";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One value of an address's query, decoded as the page decodes it ('+'
// for a space); false for a broken "%" escape.
bool DecodeQueryValue(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            *out += ' ';
        } else if (in[i] == '%') {
            // Both digits must lie inside the text: "%7B" gives 7 * 16 + 11 = 123, '{', while a
            // trailing "%7" fails. After a failure `out` holds a partial value that the caller
            // must drop.
            if (i + 2 >= in.size()) return false;
            const int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            *out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            *out += in[i];
        }
    }
    return true;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF)
// without control characters.
bool IsCleanUtf8(const std::string& text) {
    // Unsigned bytes matter here: where char is signed, bytes from 0x80 up would be negative and
    // pass for ASCII below.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f) return false;
            ++i;
            continue;
        }
        size_t len;
        unsigned long cp;
        // 0xc0 and 0xc1 could only begin overlong forms, so two-byte sequences need no range check
        // later.
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: e2 80 a2 goes 0x2, 0x80, 0x2022.
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        if (cp >= 0x80 && cp <= 0x9f) return false;  // C1 controls
        i += len;
    }
    return true;
}

// The address without its query and fragment.
std::string PageOf(const std::string& uri) { return uri.substr(0, uri.find_first_of("?#")); }

}  // namespace

PageRecord PageRecordIn(const std::string& uri, const std::string& startPage) {
    PageRecord r;
    if (uri.empty() || PageOf(uri) != PageOf(startPage)) return r;
    r.startPage = true;
    const size_t q = uri.find('?');
    if (q == std::string::npos) return r;
    std::string query = uri.substr(q + 1);
    query = query.substr(0, query.find('#'));
    const std::string key = std::string(kRecordName) + "=";
    for (size_t at = 0; at <= query.size();) {
        // Without the min, a last pair would leave `end` at npos, `at` would wrap to 0 and the
        // loop would never finish.
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        at = end + 1;
        // The key includes '=', so "resumed=1" does not match. The first match decides: if its
        // value is refused, later ones are not tried.
        if (pair.compare(0, key.size(), key) != 0) continue;
        std::string record;
        if (!DecodeQueryValue(pair.substr(key.size()), &record)) return r;
        // The limit counts decoded bytes, and the length test must come before front() and back(),
        // which are undefined on an empty string. Only the outer braces are checked; the JSON is
        // not parsed. A refusal still returns startPage as true.
        if (record.size() > kMaxPageRecord || record.size() < 2 || record.front() != '{' || record.back() != '}' ||
            !IsCleanUtf8(record))
            return r;
        r.record = record;
        return r;
    }
    return r;
}

std::string StartPageWithRecord(const std::string& startPage, const std::string& record) {
    if (record.empty() || startPage.find('?') == std::string::npos) return startPage;
    // "?tmp=5" becomes "?tmp=5&resume=...". `startPage` should not carry a record already, since
    // PageRecordIn would read that earlier one.
    return startPage + "&" + kRecordName + "=" + QueryValue(record);
}

}  // namespace velmora
