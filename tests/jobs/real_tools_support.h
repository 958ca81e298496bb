#pragma once
// For the tests with the real tools: running ffmpeg, ffprobe and mp3gain
// directly (not through the code under test), generated songs, WAV header
// and JPEG checks, and a slow WAV source through a named pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>

#include "tests/jobs/job_test_support.h"
#include "tests/support/process.h"

namespace velmora::testing {

// The program folder the build made (res/ffmpeg, res/mp3gain, res/ondula).
inline fs::path BuiltProgramFolder() { return VELMORA_TEST_PROGRAM_DIR; }

// A song of `seconds` from ffmpeg's lavfi sources, encoded by its extension
// (mp4 gets a video stream first, as a clip would).
inline void GenerateSong(const fs::path& out, double seconds) {
    const std::string ext = out.extension().string();
    const std::string d = std::to_string(seconds);
    const std::string tone = "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5)):s=44100:d=" + d;
    std::vector<std::string> a{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    if (ext == ".mp4") {
        a.insert(a.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=" + d});
    }
    a.insert(a.end(), {"-f", "lavfi", "-i", tone, "-ac", "2"});
    if (ext == ".mp3") a.insert(a.end(), {"-c:a", "libmp3lame"});
    if (ext == ".wma") a.insert(a.end(), {"-c:a", "wmav2"});
    if (ext == ".aac" || ext == ".m4a") a.insert(a.end(), {"-c:a", "aac"});
    if (ext == ".mp4") a.insert(a.end(), {"-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    if (ext == ".ogg") a.insert(a.end(), {"-c:a", "libvorbis"});
    if (ext == ".wav") a.insert(a.end(), {"-c:a", "pcm_s16le"});
    a.push_back(out.string());
    int code = -1;
    std::string text = Capture(a, &code);
    ASSERT_EQ(code, 0) << text;
}

// ffprobe's view of a file's first audio stream and its container.
struct Probe {
    std::string codec;
    int sampleRate = 0, channels = 0;
    long bitRate = 0;
    double duration = -1;
};
inline Probe ProbeAudio(const fs::path& file) {
    std::string out = Capture({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=codec_name,sample_rate,channels,bit_rate:format=duration",
                               "-of", "default=nw=1", file.string()});
    Probe p;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (v == "N/A") continue;
        if (k == "codec_name") p.codec = v;
        if (k == "sample_rate") p.sampleRate = std::stoi(v);
        if (k == "channels") p.channels = std::stoi(v);
        if (k == "bit_rate") p.bitRate = std::stol(v);
        if (k == "duration") p.duration = std::stod(v);
    }
    return p;
}

// ffmpeg's mean volume of a file in dB.
inline double MeanVolume(const fs::path& file) {
    std::string out = Capture({"ffmpeg", "-nostdin", "-i", file.string(), "-af", "volumedetect",
                               "-f", "null", "-"});
    auto at = out.find("mean_volume:");
    return at == std::string::npos ? 0 : std::stod(out.substr(at + 12));
}

inline uint32_t Le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
inline uint16_t Le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The canonical 44-byte header of 16-bit mono PCM at 11025 Hz, with the
// "data" chunk right after a 16-byte "fmt " chunk and covering the rest.
inline void ExpectCanonicalWav(const fs::path& file) {
    std::string b = ReadFile(file);
    ASSERT_GE(b.size(), 44u) << file;
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le16(b, 20), 1);
    EXPECT_EQ(Le16(b, 22), 1);
    EXPECT_EQ(Le32(b, 24), 11025u);
    EXPECT_EQ(Le32(b, 28), 22050u);
    EXPECT_EQ(Le16(b, 32), 2);
    EXPECT_EQ(Le16(b, 34), 16);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(Le32(b, 40), b.size() - 44);
}

inline bool IsJpeg(const fs::path& file) {
    std::string b = ReadFile(file);
    return b.size() > 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 &&
           uint8_t(b[b.size() - 2]) == 0xFF && uint8_t(b[b.size() - 1]) == 0xD9;
}

// A WAV source that never ends by itself: a named pipe fed with silence in
// small steps until Finish(), so a real ffmpeg keeps working (and printing)
// for as long as the test needs.
class SlowWavSource {
public:
    explicit SlowWavSource(fs::path path) : path_(std::move(path)) {
        signal(SIGPIPE, SIG_IGN);  // ffmpeg may be ended while we write
        if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        thread_ = std::thread([this] { Feed(); });
    }
    ~SlowWavSource() { Finish(); }
    void Finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const fs::path& Path() const { return path_; }

private:
    void Feed() {
        int fd = -1;
        while (!stop_ && (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        std::string header = "RIFF\xff\xff\xff\xffWAVEfmt ";
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) header.push_back(char(v >> (8 * i))); };
        auto put16 = [&](uint16_t v) { header.push_back(char(v)); header.push_back(char(v >> 8)); };
        put32(16); put16(1); put16(2); put32(44100); put32(44100 * 4); put16(4); put16(16);
        header += "data";
        put32(0xffffffff);
        std::string tenth(44100 * 4 / 10, '\0');
        bool ok = write(fd, header.data(), header.size()) == ssize_t(header.size());
        while (ok && !stop_) {
            ok = write(fd, tenth.data(), tenth.size()) == ssize_t(tenth.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fd);
    }

    fs::path path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace velmora::testing
