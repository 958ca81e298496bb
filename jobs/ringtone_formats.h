#pragma once
// The formats a ringtone can be made in, one row each: the file's
// extension, what the page calls it, ffmpeg's output arguments, the MIME
// type it is sent with, and how its loudness is evened out.  The cut, the
// loudness job, the upload and the page (through js/contract.js) all read
// this table; a new format is a new row here.
//
// Plain constants only, so that the page contract's writer can read the
// table without linking the jobs.

namespace velmora {

enum class LoudnessMethod {
    Mp3gain,     // mp3gain's three runs on the file in place
    FfmpegGain,  // ffmpeg measures the loudness, then a second run applies the gain: to a
                 // ringtone just cut, the part is measured in the song and cut again from
                 // it with the gain, so that its sound is encoded once
};

struct RingtoneFormat {
    const char* id;         // the page's name for it
    const char* extension;  // with its dot, lower case
    const char* label;      // the format as the page names it
    const char* phones;     // the phones it is meant for
    const char* mime;
    const char* const* encoderArgs;  // ffmpeg's output arguments, ending in nullptr
    LoudnessMethod loudness;
};

inline constexpr const char* kMp3EncoderArgs[] = {"-ab", "64k", "-ar", "44100", "-ac", "2", "-f", "mp3", nullptr};
// AAC in the iPod flavour of MP4, which an iPhone takes as a ringtone.
inline constexpr const char* kM4rEncoderArgs[] = {"-c:a", "aac", "-b:a", "128k", "-ar", "44100",
                                                  "-ac", "2", "-f", "ipod", nullptr};
inline constexpr const char* kOggEncoderArgs[] = {"-c:a", "libvorbis", "-q:a", "4", "-ar", "44100",
                                                  "-ac", "2", "-f", "ogg", nullptr};

// The first row is the default.
inline constexpr RingtoneFormat kRingtoneFormats[] = {
    {"mp3", ".mp3", "MP3", "any phone", "audio/mpeg", kMp3EncoderArgs, LoudnessMethod::Mp3gain},
    {"m4r", ".m4r", "M4R", "iPhone", "audio/mp4", kM4rEncoderArgs, LoudnessMethod::FfmpegGain},
    {"ogg", ".ogg", "OGG", "Android", "audio/ogg", kOggEncoderArgs, LoudnessMethod::FfmpegGain},
};
inline constexpr int kRingtoneFormatCount = sizeof kRingtoneFormats / sizeof kRingtoneFormats[0];

// The row whose extension ends `path` (in any case); the first row for a
// name that ends in none of them, so a name the table does not know is
// made, evened out and sent as it always was.
constexpr const RingtoneFormat& RingtoneFormatOf(const char* path) {
    const char* end = path;
    while (*end) ++end;
    for (const RingtoneFormat& f : kRingtoneFormats) {
        const char* ext = f.extension;
        int n = 0;
        while (ext[n]) ++n;
        if (end - path < n) continue;
        bool same = true;
        for (int i = 0; i < n && same; ++i) {
            char c = end[i - n];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == ext[i];
        }
        if (same) return f;
    }
    return kRingtoneFormats[0];
}

}  // namespace velmora
