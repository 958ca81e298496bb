#pragma once
// What the pages and the program must agree on, declared once: the status
// values of the jobs, the tip dialog, the waveform pictures and their names,
// the working WAV's name, and the texts of the CD listings.
//
// The pages get the same values from js/contract.js, which page_contract_js
// writes from this file when the program is built; no page script spells
// any of them out.  Plain constants only: ondula, built without exceptions
// and without the C++ runtime, includes this file too.
#include <cstdint>

namespace velmora {

// ---- job status values ----

// The transcode, waveform and ringtone jobs.
enum ToolJobStatus : int32_t {
    kJobRunning = 0,
    kJobOk = 1,
    kJobFailed = 2,
};

// The page request: running, then ended (its response is ready).
enum RequestStatus : int32_t {
    kRequestRunning = 0,
    kRequestDone = 1,
};

// Evening out the loudness: the pass under way, done, or the pass that
// failed.
enum NormalizeStatus : int32_t {
    kNormalizeFirstPass = 10,
    kNormalizeSecondPass = 30,
    kNormalizeThirdPass = 80,
    kNormalizeDone = 100,
    kNormalizeFirstFailed = 201,
    kNormalizeSecondFailed = 202,
    kNormalizeThirdFailed = 203,
};

// The upload: the percentage 0 to 99 while it runs, then one of these.
enum UploadStatus : int32_t {
    kUploadDone = 100,
    kUploadFailed = 101,
};

// Copying a CD track: the percentage 0 to 99 while it runs, then one of these.
enum RipStatus : int32_t {
    kRipDone = 100,
    kRipBadDrive = 201,
    kRipNoHandle = 202,
    kRipNoDisc = 203,
    kRipBadTrack = 204,
    kRipSingleTrack = 205,  // no longer given: a single-track disc is ripped like any other
    kRipDataTrack = 206,
    kRipNoBuffer = 207,
    kRipFileError = 208,  // cannot be created, or cannot be written
    kRipReadError = 209,
    kRipBroken = 210,
};

// ---- page dialogs ----

// A page dialog the program opens by itself and the start page opens too:
// its page (under res/), caption, place and page size.
struct PageDialogContract {
    const char* page;
    const char* title;
    int left;
    int top;
    int width;
    int height;
};

inline constexpr PageDialogContract kTipDialog{"tipOfTheDay.html", "Velmora - Tip of the day", 100, 100, 476, 284};

// ---- the waveform pictures ----

// ondula draws this many columns per zoom step, so the zoom-1 picture (the
// overview) is this wide; the close-up picture is drawn at the song's zoom
// factor: its length in minutes, rounded, within 1..kWaveMaxZoom.
inline constexpr int kWaveColumnsPerZoom = 680;
inline constexpr int kWaveMaxZoom = 7;
inline constexpr int kWaveLengthPerZoom = 6000;  // hundredths of a second: a minute

// The zoom factor of a song of `songLength` hundredths of a second.
constexpr int WaveZoomFactor(int songLength) {
    const int zoom = static_cast<int>(static_cast<double>(songLength) / kWaveLengthPerZoom + 0.5);
    return zoom < 1 ? 1 : zoom > kWaveMaxZoom ? kWaveMaxZoom : zoom;
}

// A picture's name: the WAV's path without its last kWaveNameDropped
// characters (the extension), then kWaveNameJoin, the zoom factor and
// kWaveNameExtension: "song.rmx" at zoom 3 is "song-3.jpg".
inline constexpr int kWaveNameDropped = 4;
inline constexpr const char* kWaveNameJoin = "-";
inline constexpr const char* kWaveNameExtension = ".jpg";

// How many characters of a WAV path of `length` characters a picture's name
// keeps: all of a path shorter than the extension.
constexpr unsigned long WaveNameKept(unsigned long length) {
    return length >= kWaveNameDropped ? length - kWaveNameDropped : length;
}

// ---- working files ----

// The start page's working WAV.  Not ".wav": the transcode job clears those
// from the working folder when it ends; and as long as the extension the
// picture names drop, so the pictures are named after the song.
inline constexpr const char* kWorkingWavExtension = ".rmx";
constexpr int ContractTextLength(const char* text) { return *text ? 1 + ContractTextLength(text + 1) : 0; }
static_assert(ContractTextLength(kWorkingWavExtension) == kWaveNameDropped,
              "picture names drop the working WAV's extension");

// ---- why a job failed ----

// The causes a failed transcode, waveform, ringtone or normalize job gives
// the page ("<cause>:::<path>"), so that its message names what went wrong.
inline constexpr const char* kCauseNoRoom = "no-room";  // the folder is full
inline constexpr const char* kCauseCannotWrite = "cannot-write";  // the folder takes no files (or an I/O error)
inline constexpr const char* kCauseSongMissing = "song-missing";  // the song (or file) is gone
inline constexpr const char* kCauseToolMissing = "tool-missing";  // the tool could not be started
inline constexpr const char* kCauseUnreadable = "unreadable";  // the tool could not read the song
inline constexpr const char* kCauseNameTaken = "name-taken";  // the name was taken before the file was put there
inline constexpr const char* kCauseChanged = "changed";  // the file is no longer the one it was
inline constexpr const char* kCauseBadPart = "bad-part";  // a part that ends before it starts
inline constexpr const char* kCauseIncomplete = "incomplete";  // the tool's output was not whole

// ---- ringtone formats ----

// The formats a ringtone can be made in are a table of their own,
// jobs/ringtone_formats.h; js/contract.js carries its rows as
// RINGTONE_FORMATS (id, extension, label, phones, MIME type).

// ---- CD drives and tracks ----

// The listings' items are joined by this; a track that holds data is listed
// as kDataTrack instead of its length.
inline constexpr const char* kListSeparator = ":::";
inline constexpr const char* kDataTrack = "DATA";

// The listings' failures, answered in place of a list.
inline constexpr const char* kCdNoDrives = "ERROR: No drives found";
inline constexpr const char* kCdInvalidDrive = "ERROR: Invalid Drive ID";
inline constexpr const char* kCdNoHandle = "ERROR: Could not get handle to CD";
inline constexpr const char* kCdNoDisc = "ERROR: No CD inserted";
inline constexpr const char* kCdNotAudio = "ERROR: Not an audio CD";

}  // namespace velmora
