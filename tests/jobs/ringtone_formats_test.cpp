// The ringtone in each format of the table, with the real ffmpeg: the cut
// checked with ffprobe, its loudness evened out, and the cut that seeks in
// the input against the cut that decodes the song from its start.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/page_contract.h"
#include "common/worker.h"
#include "jobs/jobs.h"
#include "jobs/ringtone_formats.h"
#include "jobs/tool_commands.h"
#include "tests/jobs/real_tools_support.h"

namespace velmora {
namespace {

using namespace velmora::testing;

struct RingtoneFormatsReal : ::testing::Test {
    TestProgramFolder dir;
    JobStatePtr state = std::make_shared<JobState>();
    fs::path songs = dir.Work() / "my \"songs\"";

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "mp3gain"}) dir.LinkTool(tool, BuiltProgramFolder() / "res" / tool);
        fs::create_directories(songs);
    }
    void TearDown() override { EXPECT_TRUE(WaitForWorkers()); }
    int Finish(const std::atomic<int32_t>& status) {
        EXPECT_TRUE(WaitForWorkers(120));
        return Load(status);
    }
};

// A song of pink noise (no two stretches alike, so a cut in the wrong
// place cannot pass for the right one), encoded by `codecArgs`.
void MakeNoiseSong(const fs::path& out, double seconds, std::vector<std::string> codecArgs,
                   const std::string& title = {}, double amplitude = 0.3) {
    std::vector<std::string> a{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "anoisesrc=color=pink:seed=7:sample_rate=44100:amplitude=" + std::to_string(amplitude) +
                                   ":d=" + std::to_string(seconds),
                               "-af", "lowpass=f=5000", "-ac", "2"};
    a.insert(a.end(), codecArgs.begin(), codecArgs.end());
    if (!title.empty()) a.insert(a.end(), {"-metadata", "title=" + title});
    a.push_back(out.string());
    int code = -1;
    const std::string text = Capture(a, &code);
    ASSERT_EQ(code, 0) << text;
}

struct Probed {
    std::string codec, container, brand, title;
    double duration = -1;
};
Probed ProbeRingtone(const fs::path& file) {
    const std::string out = Capture({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "stream=codec_name,duration:stream_tags=title:format=format_name:"
                                     "format_tags=title,major_brand",
                                     "-of", "default=nw=1", file.string()});
    Probed p;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "codec_name") p.codec = v;
        if (k == "format_name") p.container = v;
        if (k == "TAG:major_brand") p.brand = v;
        if ((k == "TAG:title" || k == "TAG:TITLE") && p.title.empty()) p.title = v;
        if (k == "duration" && v != "N/A" && p.duration < 0) p.duration = std::stod(v);
    }
    return p;
}

// The audio of a file decoded to mono 16-bit samples at 44100 Hz.
std::vector<int16_t> DecodePcm(const fs::path& file, const fs::path& scratch) {
    int code = -1;
    const std::string text = Capture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-ac", "1",
                                      "-ar", "44100", "-f", "s16le", scratch.string()},
                                     &code);
    EXPECT_EQ(code, 0) << text;
    const std::string bytes = ReadFile(scratch);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The normalised correlation of two signals over their common length,
// `lag` samples of `b` later than `a`.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long lag = 0) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const long j = long(i) + lag;
        if (j < 0 || size_t(j) >= b.size()) continue;
        ab += double(a[i]) * b[size_t(j)];
        aa += double(a[i]) * a[i];
        bb += double(b[size_t(j)]) * b[size_t(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

TEST_F(RingtoneFormatsReal, EachFormatIsCutTaggedAndEvenedOut) {
    const fs::path song = songs / "quiet song.mp3";
    MakeNoiseSong(song, 60, {"-c:a", "libmp3lame", "-b:a", "128k"}, "Quiet Song", 0.05);
    struct Case {
        const char* extension;
        const char* codec;
        const char* container;
    } cases[] = {
        {".m4r", "aac", "mov,mp4,m4a,3gp,3g2,mj2"},
        {".ogg", "vorbis", "ogg"},
        {".mp3", "mp3", "mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const fs::path ring = songs / (std::string("ring tone") + c.extension);
        // 12.34 s to 37.56 s, fading in over 1 s.
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 1234, 3756, 100, 0));
        ASSERT_EQ(Finish(state->m_rtStatus), kJobOk);
        Probed p = ProbeRingtone(ring);
        EXPECT_EQ(p.codec, c.codec);
        EXPECT_EQ(p.container, c.container);
        if (std::string(c.extension) == ".m4r") {
            EXPECT_EQ(p.brand, "M4A ");
        }
        // ffprobe's length of an MP3 counts the encoder's padding: the
        // decoded samples tell the length a phone plays, within a frame.
        EXPECT_NEAR(p.duration, 25.22, 0.05);
        EXPECT_NEAR(double(DecodePcm(ring, songs / "r.pcm").size()) / 44100, 25.22, 1152.0 / 44100);
        EXPECT_EQ(p.title, "Quiet Song (ringtone)");
        // The fade starts the cut itself: quiet at first, full after it.
        EXPECT_LT(MeanVolumeOf(ring, 0, 0.2), MeanVolumeOf(ring, 2, 10) - 10);

        const double before = MeanVolumeOf(ring, 2, 20);
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
        ASSERT_EQ(Finish(state->m_norStatus), kNormalizeDone);
        const double after = MeanVolumeOf(ring, 2, 20);
        EXPECT_GT(after, before + 6) << before << " -> " << after;
        Probed q = ProbeRingtone(ring);
        EXPECT_EQ(q.codec, c.codec);
        EXPECT_NEAR(double(DecodePcm(ring, songs / "r.pcm").size()) / 44100, 25.22, 2048.0 / 44100);
        EXPECT_EQ(q.title, "Quiet Song (ringtone)");
        // Nothing of the job's is left in the working folder.
        for (const auto& e : fs::directory_iterator(dir.Tmp())) EXPECT_NE(e.path().extension(), ".rtn") << e.path();
    }
}

TEST_F(RingtoneFormatsReal, AnUntaggedSongGivesItsFileNameAsTheTitle) {
    const fs::path song = songs / "Morning Walk.ogg";
    MakeNoiseSong(song, 20, {"-c:a", "libvorbis"});
    const fs::path ring = songs / "cut.ogg";
    ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, 500, 1500));
    ASSERT_EQ(Finish(state->m_rtStatus), kJobOk);
    EXPECT_EQ(ProbeRingtone(ring).title, "Morning Walk (ringtone)");
}

TEST_F(RingtoneFormatsReal, AFormatFfmpegCannotLevelFailsTheFirstPassAndKeepsTheFile) {
    const fs::path ring = songs / "broken.m4r";
    WriteFile(ring, "not a ringtone at all");
    ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
    EXPECT_EQ(Finish(state->m_norStatus), kNormalizeFirstFailed);
    EXPECT_EQ(ReadFile(ring), "not a ringtone at all");
}

// The integrated loudness (LUFS) and true peak (dBTP) of a file, by
// ffmpeg's EBU R 128 meter.
void MeasureLoudness(const fs::path& file, double* integrated, double* truePeak) {
    const std::string out = Capture({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file.string(), "-af",
                                     "ebur128=peak=true", "-f", "null", "-"});
    const size_t summary = out.rfind("Summary:");
    ASSERT_NE(summary, std::string::npos) << out;
    const size_t i = out.find("I:", summary), peak = out.find("Peak:", out.find("True peak:", summary));
    ASSERT_NE(i, std::string::npos);
    ASSERT_NE(peak, std::string::npos);
    *integrated = std::atof(out.c_str() + i + 2);
    *truePeak = std::atof(out.c_str() + peak + 5);
}

// Evening out an M4R or OGG ringtone the program has just cut measures the
// part in the song and cuts it once more from the song with the gain: its
// sound is encoded once, from the song, with the loudness where the gain of the cut's own measurement
// puts it, the cut's length and fades (the same sound, by correlation).  A
// ringtone or song changed since the cut is evened out from the ringtone,
// as any other file: measured and encoded a second time.
TEST_F(RingtoneFormatsReal, AJustCutRingtoneIsEvenedOutInOneEncode) {
    const fs::path calls = dir.Work() / "ffmpeg calls";
    fs::remove(dir.Res() / "ffmpeg");
    dir.WriteTool("ffmpeg", "printf '%s\\n' \"$*\" >> '" + calls.string() + "'\nexec '" +
                                (BuiltProgramFolder() / "res" / "ffmpeg").string() + "' \"$@\"\n");
    // The evening's encodes: of the song (the part cut again) and of
    // anything else (the ringtone or a copy of it).
    auto encodes = [&](const fs::path& song, size_t* ofSong, size_t* ofOther) {
        std::istringstream in(ReadFile(calls));
        *ofSong = *ofOther = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find(" -y ") == std::string::npos) continue;
            ++*(line.find(" -i " + song.string() + " ") != std::string::npos ? ofSong : ofOther);
        }
    };
    const fs::path mp3Song = songs / "song.mp3", oggSong = songs / "song.ogg";
    MakeNoiseSong(mp3Song, 30, {"-c:a", "libmp3lame", "-b:a", "128k"}, "Song", 0.05);
    MakeNoiseSong(oggSong, 30, {"-c:a", "libvorbis"}, "Song", 0.05);
    enum Change { kNone, kRingtone, kSong };
    struct Case {
        const char* what;
        fs::path song;
        const char* extension;
        Change change;
    } cases[] = {
        {"M4R from an MP3 song", mp3Song, ".m4r", kNone},
        {"OGG from an MP3 song", mp3Song, ".ogg", kNone},
        {"OGG from an OGG song", oggSong, ".ogg", kNone},
        {"M4R rewritten since the cut", mp3Song, ".m4r", kRingtone},
        {"OGG whose song was rewritten since the cut", oggSong, ".ogg", kSong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path ring = songs / (std::string("ring tone") + c.extension);
        fs::remove(ring);
        // 5.00 s to 17.00 s, fading in over 1 s and out over 2 s.
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), c.song, ring, 500, 1700, 100, 200));
        ASSERT_EQ(Finish(state->m_rtStatus), kJobOk);
        const fs::path cut = songs / (std::string("cut") + c.extension);
        fs::copy_file(ring, cut, fs::copy_options::overwrite_existing);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (c.change == kRingtone) WriteFile(ring, ReadFile(cut));
        if (c.change == kSong) WriteFile(c.song, ReadFile(c.song));
        fs::remove(calls);
        ASSERT_TRUE(LaunchNormalize(state, dir.Folder(), ring));
        ASSERT_EQ(Finish(state->m_norStatus), kNormalizeDone) << state->Failure(JobKind::Normalize);
        // One encode; of the song when the ringtone is the cut as made.
        size_t ofSong = 0, ofOther = 0;
        encodes(c.song, &ofSong, &ofOther);
        EXPECT_EQ(ofSong, c.change == kNone ? 1u : 0u) << ReadFile(calls);
        EXPECT_EQ(ofOther, c.change == kNone ? 0u : 1u) << ReadFile(calls);

        double cutLoudness = 0, cutPeak = 0, loudness = 0, peak = 0;
        MeasureLoudness(cut, &cutLoudness, &cutPeak);
        MeasureLoudness(ring, &loudness, &peak);
        const double gain = std::min(kLoudnessTarget - cutLoudness, kPeakCeiling - cutPeak);
        EXPECT_GT(gain, 6);
        EXPECT_NEAR(loudness, cutLoudness + gain, 1.0) << cutLoudness << " LUFS, " << cutPeak << " dBTP";
        const std::vector<int16_t> a = DecodePcm(cut, songs / "a.pcm"), b = DecodePcm(ring, songs / "b.pcm");
        EXPECT_NEAR(double(b.size()) / 44100, 12.0, 2048.0 / 44100);
        EXPECT_NEAR(double(a.size()), double(b.size()), 2048);
        EXPECT_GT(Correlation(a, b), 0.95);
        EXPECT_LT(MeanVolumeOf(ring, 0, 0.2), MeanVolumeOf(ring, 3, 6) - 10);
        EXPECT_LT(MeanVolumeOf(ring, -0.2, 0.2), MeanVolumeOf(ring, 3, 6) - 10);
        EXPECT_EQ(ProbeRingtone(ring).title, "Song (ringtone)");
        for (const auto& e : fs::directory_iterator(dir.Tmp())) EXPECT_NE(e.path().extension(), ".rtn") << e.path();
    }
}

// The cut that seeks in the input gives the audio of the cut that decodes
// the song from its start and drops what lies before the part: the same
// length within a frame, the same samples by correlation, for constant and
// variable bit-rate songs, a part that starts on an odd hundredth and one
// that reaches past the song's end.  An MP3 song at the ringtone's rate,
// read from the part's own frame, gives the very samples.
TEST_F(RingtoneFormatsReal, SeekingCutMatchesTheCutThatDecodesFromTheStart) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int start, end;  // hundredths of a second
        bool mp3;
    } cases[] = {
        // 7:30.37 to 7:50.37.
        {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 45037, 47037, true},
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, 45037, 47037, true},
        // Resampled to 44100 Hz after the cut: it starts on the song's own
        // sample nearest the hundredth, half a sample of the ringtone's
        // rate from where the resampled reading starts.
        {"mono 22050.mp3", {"-c:a", "libmp3lame", "-ar", "22050", "-ac", "1", "-metadata", "title=T"}, 45037, 47037,
         false},
        {"song.ogg", {"-c:a", "libvorbis"}, 45037, 47037, false},
        {"song.m4a", {"-c:a", "aac"}, 45037, 47037, false},
        // 9:50 to 10:05 of the 10:00 song.
        {"cbr.mp3", {}, 59000, 60500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.start));
        const fs::path song = songs / c.name;
        if (!fs::exists(song)) MakeNoiseSong(song, 600, c.codec);
        const fs::path ring = songs / (std::string("new ") + c.name + ".mp3");
        fs::remove(ring);
        ASSERT_TRUE(LaunchRingtone(state, dir.Folder(), song, ring, c.start, c.end));
        ASSERT_EQ(Finish(state->m_rtStatus), kJobOk);
        // The command the cut used to run: the start as an output option.
        const fs::path old = songs / (std::string("old ") + c.name + ".mp3");
        int code = -1;
        const std::string text =
            Capture({"ffmpeg", "-nostdin", "-v", "error", "-i", song.string(), "-map", "0:a:0", "-ab", "64k", "-ar",
                     "44100", "-ac", "2", "-f", "mp3", "-ss", TimeText(c.start), "-t", TimeText(c.end - c.start),
                     "-y", old.string()},
                    &code);
        ASSERT_EQ(code, 0) << text;
        const std::vector<int16_t> a = DecodePcm(old, songs / "a.pcm"), b = DecodePcm(ring, songs / "b.pcm");
        EXPECT_NEAR(double(a.size()), double(b.size()), 1152);
        const double same = Correlation(a, b);
        EXPECT_GT(same, c.mp3 ? 0.9999 : 0.95);
        // A cut one hundredth off would not match: the noise has no
        // likeness at that distance.
        EXPECT_LT(std::fabs(Correlation(a, b, 441)), 0.5);
        EXPECT_GT(same, std::fabs(Correlation(a, b, 44)) + 0.3);
    }
}

}  // namespace
}  // namespace velmora
