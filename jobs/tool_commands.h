#pragma once
// The argument vectors of the tool runs and the small texts around them.
//
// Every path handed to a tool is one argument of its own, so blanks and
// quote characters in a path reach the tool unchanged.  Pure logic: nothing
// here touches the system.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_contract.h"
#include "jobs/mp3_cut_start.h"
#include "jobs/ringtone_formats.h"

namespace velmora {

using ArgVector = std::vector<std::string>;

// "<program folder>/res/<name>".
std::string ToolPath(const std::string& programFolder, const char* name);

// A path as a tool argument.  A relative path gets "./" in front, which names
// the same file but can no longer be read as an option ("-x") or as a
// protocol or device ("http:x", "pipe:1"); absolute and empty paths pass as
// they are.
std::string FileArgument(const std::string& path);

// ffmpeg: the source into a 64 kbit/s stereo 44100 Hz MP3 and a canonical
// mono 16-bit 11025 Hz WAV, in one run; with an empty `mp3`, into the WAV
// alone.  ffmpeg reports its progress as "key=value" lines on its standard
// output (ConversionProgress reads them) and prints no status line.
ArgVector TranscodeCommand(const std::string& programFolder, const std::string& src,
                           const std::string& mp3, const std::string& wav);

// ffmpeg: `lengthCs` hundredths of the source from `startCs` on into a WAV
// of the working WAV's format.  The seek comes before the input, so ffmpeg
// skips to it in the source instead of decoding all that comes before.
ArgVector StretchCommand(const std::string& programFolder, const std::string& src, int startCs, int lengthCs,
                         const std::string& wav);

// ffmpeg, for a long MP3 song decoded in two halves side by side, each on a
// core of its own; the halves put together are the very samples of
// TranscodeCommand's WAV.  The first writes the WAV of the song's first
// `splitSeconds` (its samples at `sourceRate` a second); the second writes
// the bare samples (mono 16-bit 11025 Hz, no header) from there to the end,
// reading the song from `lead`, the frame plan for `kHalfLeadSeconds`
// before the split.  Each half is decoded that much beyond its end, so
// that the resampler sees at the split what a single run sees.
inline constexpr int kHalfLeadSeconds = 1;
ArgVector FirstHalfCommand(const std::string& programFolder, const std::string& src, int64_t splitSeconds,
                           int sourceRate, const std::string& wav);
ArgVector SecondHalfCommand(const std::string& programFolder, const std::string& src, const Mp3CutStart& lead,
                            const std::string& pcm);

// ondula: draws the waveform images next to the WAV and prints its length.
ArgVector WaveformCommand(const std::string& programFolder, const std::string& wav);

// The image ondula writes for `wav` at a zoom factor: the WAV's path with
// its last four characters (the extension) replaced by "-<zoom>.jpg".
std::string WaveformImagePath(const std::string& wav, int zoom);
constexpr int kMaxWaveformZoom = kWaveMaxZoom;

// ffmpeg: the segment of `src` from `startText` lasting `durationText`, in
// `format`, through the audio filter `filter` when it is not empty, with the
// title tag `title` when it is not empty.  The start is sought in the input
// before anything is decoded, so a part near the end of a long song is cut
// as fast as one at its start; the decoder then drops what lies before the
// start, to the sample.  The output's time line begins at the part's start.
// ffmpeg reports the time written as "-progress" lines on standard output.
ArgVector RingtoneCommand(const std::string& programFolder, const std::string& src,
                          const std::string& out, const std::string& startText,
                          const std::string& durationText, const std::string& filter = {},
                          const RingtoneFormat& format = kRingtoneFormats[0],
                          const std::string& title = {});

// The same cut of an MP3 song read from the frame `start` names (see
// jobs/mp3_cut_start.h): ffmpeg reads the song from that byte on as an MP3,
// drops the samples before the part and any past the song's sound, and
// takes the tags from the song read from its start as a second input.  The
// output's time line begins at the part's start, as above.
ArgVector RingtoneCommandFrom(const std::string& programFolder, const std::string& src,
                              const std::string& out, const Mp3CutStart& start,
                              const std::string& durationText, const std::string& filter = {},
                              const RingtoneFormat& format = kRingtoneFormats[0],
                              const std::string& title = {});

// ffmpeg with `src` as its only input and no output: it prints its report
// of the source (tags, length, streams) and ends.
ArgVector SourceReportCommand(const std::string& programFolder, const std::string& src);

// The song's title tag from ffmpeg's report of its input: the first
// "title" of the file's own tags, else of a stream's; empty when none.
std::string TitleFromReport(std::string_view report);

// The title tag a ringtone gets, so that a phone lists it apart from the
// song: "<title> (ringtone)", the title being the song's own tag or, without
// one, its file name without the extension.
std::string RingtoneTitle(const std::string& songTitle, const std::string& songPath);

// The fade filter of a segment from `startCs` to `endCs` (hundredths of a
// second) that fades in over `fadeInCs` and out over `fadeOutCs`; empty when
// neither is above 0.  A fade longer than the segment is cut to its length.
// The times are on the cut's own time line, which starts at the segment's
// start (the start is sought in the input).
std::string FadeFilter(int32_t startCs, int32_t endCs, int32_t fadeInCs, int32_t fadeOutCs);

// Evening out the loudness with ffmpeg, for the formats mp3gain does not
// take: a first run measures the file's integrated loudness and true peak
// (EBU R 128), a second re-encodes it in its own format with the gain that
// brings it to kLoudnessTarget without the peak going above kPeakCeiling.
// A ringtone the program has just cut is measured and cut again from its
// song instead (CutLoudnessMeasureCommand), so that it is encoded once.
// The target is about where mp3gain's three runs leave an MP3 ringtone, so
// that every format sounds about as loud; unlike those runs, a plain gain
// below the ceiling never clips.
inline constexpr double kLoudnessTarget = -10.0;  // LUFS
inline constexpr double kPeakCeiling = -1.0;      // dBTP
ArgVector LoudnessMeasureCommand(const std::string& programFolder, const std::string& file);
// The measured loudness and true peak from the measuring run's output;
// false when the output holds no measurement (or a silent file's, or one
// below the meter's gate).
bool ParseLoudness(std::string_view report, double* integrated, double* truePeak);
// The gain in dB the second run applies.
double LoudnessGain(double integrated, double truePeak);
ArgVector LoudnessApplyCommand(const std::string& programFolder, const std::string& in,
                               const std::string& out, double gainDb, const RingtoneFormat& format);
// The meter: EBU R 128 with the true peak (4 times oversampled), its
// summary alone at the end of the run.
inline constexpr const char* kLoudnessMeasureFilter = "ebur128=peak=true:framelog=verbose";
// The same measurement of a ringtone the program has just cut, made on its
// sound before the encoder: the input, length and filter of the cut
// (RingtoneCommandFrom's when `from` is found, else RingtoneCommand's with
// `startText`), converted to the format's rate and channels as its encoder
// gets them; nothing is encoded or written.  The ringtone is then cut
// again once, with WithGain(filter, gain) as its filter.
ArgVector CutLoudnessMeasureCommand(const std::string& programFolder, const std::string& src,
                                    const Mp3CutStart& from, const std::string& startText,
                                    const std::string& durationText, const std::string& filter,
                                    const RingtoneFormat& format);
// `filter` followed by a gain of `gainDb` (the gain alone for no filter).
std::string WithGain(const std::string& filter, double gainDb);

// The share of `durationUs` that `doneUs` makes, in percent: 0 while
// either is unknown, at most 99 (100 is for the job's end).
int32_t ShareDone(int64_t doneUs, int64_t durationUs);

// Follows ffmpeg's output during a conversion: the source's length from the
// "Duration:" line of its report, the time converted so far from the
// "out_time_us=" lines of "-progress".  Output may arrive in any chunking.
class ConversionProgress {
public:
    void Feed(std::string_view chunk);
    // The share converted, in percent: 0 while the length is unknown, at
    // most 99 (100 is for the job's end).
    int32_t Percent() const;
    // The last line of output that is not a progress line: ffmpeg's own
    // reason when it fails.
    const std::string& LastMessage() const { return m_lastMessage; }
    // The source's length from its "Duration:" line, 0 while unknown.
    int64_t DurationUs() const { return m_durationUs; }
    // The time written so far ("out_time_us="), 0 while unknown.
    int64_t DoneUs() const { return m_doneUs; }
    // Whether a line reported a failed write or close of an output (ffmpeg
    // may still exit 0), and whether it was for want of room.
    bool WriteFailed() const { return m_writeFailed; }
    bool NoRoom() const { return m_noRoom; }

private:
    void Line(std::string_view line);
    std::string m_partial;
    int64_t m_durationUs = 0;
    int64_t m_doneUs = 0;
    std::string m_lastMessage;
    bool m_writeFailed = false;
    bool m_noRoom = false;
};

// Whether a tool's line of output says that a write failed, and whether
// for want of room (full disk or quota).
bool SaysWriteFailed(std::string_view line);
bool SaysNoRoom(std::string_view line);

// One mp3gain run: its options, then the file.
ArgVector NormalizeCommand(const std::string& programFolder,
                           const std::vector<std::string>& options, const std::string& mp3);

// The three mp3gain runs of the normalize job, with the status shown while
// each runs and the status it leaves when it fails.
struct NormalizeRun {
    std::vector<std::string> options;
    int32_t running;
    int32_t failed;
};
const std::vector<NormalizeRun>& NormalizeRuns();

// A count of hundredths of a second as "HH:MM:SS.mmm" (the hundredths
// followed by a "0"); a field below 10 gets a leading "0", larger hours are
// written in full.  A negative count is "-" followed by the text of its
// magnitude.
std::string TimeText(int64_t centiseconds);

// The last line of a tool's output with text on it (lines end at "\n" or
// "\r"), without its line end; empty when there is none.
std::string LastLine(std::string_view text);

// The decimal number at the start of `text` (white space and one sign may
// come first; the first other character ends it); 0 when there is none.
// Values beyond the 32-bit range are clamped.
int32_t ParseSongLength(std::string_view text);

}  // namespace velmora
