#pragma once
// A WAV source that never ends by itself, for tests that need a real ffmpeg
// to keep reading a song until they are done with it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::testing {

// A WAV source that never ends by itself: a named pipe fed with silence in
// small steps until Finish(), so a real ffmpeg keeps working (and printing)
// for as long as the test needs.
class SlowWavSource {
public:
    explicit SlowWavSource(std::filesystem::path path) : path_(std::move(path)) {
        signal(SIGPIPE, SIG_IGN);  // ffmpeg may be ended while we write
        if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        thread_ = std::thread([this] { Feed(); });
    }
    ~SlowWavSource() { Finish(); }
    void Finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const std::filesystem::path& Path() const { return path_; }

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

    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace velmora::testing
