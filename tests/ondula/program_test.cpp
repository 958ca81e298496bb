// The built program, run as the main program runs it: one argument, the
// length on standard output, messages on standard output, exit code 0 or 1.
#include <gtest/gtest.h>

#include "jpeg_image.h"
#include "tests/support/process.h"
#include "wav_fixture.h"

namespace ondula_test {
namespace {

using Result = velmora::testing::Finished;

// Runs `program` with the argument vector `argv` (argv[0] included, as the
// program will see it), in `cwd` when given; its output and error output
// apart.
Result run(const std::string& program, const std::vector<std::string>& argv, const std::string& cwd = "") {
    return velmora::testing::RunToEnd({argv, {}, program, cwd}, true);
}

Result ondula(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> argv{ONDULA_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(ONDULA_PROGRAM, argv, cwd);
}

std::string usage(const std::string& name) {
    return "Usage: \"" + name + "\" input_file\n - input_file : WAV PCM Mono/11025Hz/16bits audio file\n\nExample:\n \"" +
           name + "\" \"in.wav\"\n\n";
}

TEST(Program, UsageShowsTheNameItWasCalledBy) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a.wav", "b.wav"}}) {
        const Result r = ondula(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, usage(ONDULA_PROGRAM));
        EXPECT_EQ(r.err, "");
    }
    const Result r = run(ONDULA_PROGRAM, {"C:\\Program Files\\Velmora\\res\\ondula.exe"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, usage("C:\\Program Files\\Velmora\\res\\ondula.exe"));
}

TEST(Program, PrintsOnlyTheLength) {
    TempDir dir;
    Wav w;
    w.samples = noise(seconds(60), 9000);
    write_file(dir / "song.wav", w.bytes());
    const Result r = ondula({(dir / "song.wav").string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "6000");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"song-1.jpg", "song.wav"}));
}

TEST(Program, BadInputEndsWithItsMessage) {
    TempDir dir;
    Wav w;
    w.channels = 2;
    w.samples = noise(1000, 9000);
    write_file(dir / "stereo.wav", w.bytes());
    Result r = ondula({(dir / "stereo.wav").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error: Audio format should  be mono\n");

    const std::string missing = (dir / "missing.wav").string();
    r = ondula({missing});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error: Cannot open input file: " + missing + "\n");
}

// An image that cannot be written: a folder stands where the file goes.  A
// failing second image leaves the first one in place.
TEST(Program, ImageThatCannotBeWritten) {
    for (const int blocked : {1, 2}) {
        TempDir dir;
        Wav w;
        w.samples = noise(seconds(105), 9000);  // zoom factor 2
        write_file(dir / "song.wav", w.bytes());
        const auto folder = dir / ("song-" + std::to_string(blocked) + ".jpg");
        std::filesystem::create_directory(folder);
        const Result r = ondula({(dir / "song.wav").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "Error: Cannot open output file: " + folder.string() + "\nError: Could not generate zf" +
                             std::to_string(blocked) + " waveform\n");
        if (blocked == 2) {
            EXPECT_EQ(decode_jpeg((dir / "song-1.jpg").string()).width, 680);
        }
    }
}

// A full disk: libjpeg's own write error ends the program with its message
// on standard error and exit code 1.
TEST(Program, FullDiskEndsWithTheLibraryMessage) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    Wav w;
    w.samples = noise(seconds(10), 9000);
    write_file(dir / "song.wav", w.bytes());
    std::filesystem::create_symlink("/dev/full", dir / "song-1.jpg");
    const Result r = ondula({(dir / "song.wav").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("write error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

// A path shorter than four characters keeps all of it: "w" gives "w-1.jpg".
TEST(Program, ShortPathGetsTheSuffixAppended) {
    TempDir dir;
    Wav w;
    w.samples = noise(seconds(3), 9000);
    write_file(dir / "w", w.bytes());
    const Result r = ondula({"w"}, dir.path().string());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "300");
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"w", "w-1.jpg"}));
}

// What ffmpeg writes: with its default metadata a "LIST" chunk comes before
// "data", which this program does not search past; with bit-exact output the
// header is the canonical 44 bytes.
TEST(Program, WavWrittenByFfmpeg) {
    if (std::string(FFMPEG_PROGRAM).empty()) GTEST_SKIP() << "ffmpeg not found";
    TempDir dir;
    const std::vector<std::string> make = {FFMPEG_PROGRAM, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=44100:duration=3"};
    auto with = [&](std::vector<std::string> extra, const std::string& name) {
        std::vector<std::string> argv = make;
        for (const char* a : {"-acodec", "pcm_s16le", "-ar", "11025", "-ac", "1", "-f", "wav", "-y"})
            argv.push_back(a);
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back((dir / name).string());
        const Result r = run(FFMPEG_PROGRAM, argv);
        EXPECT_EQ(r.code, 0) << r.err;
        return (dir / name).string();
    };
    Result r = ondula({with({}, "plain.wav")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error: Cannot find the data chunk\n");

    r = ondula({with({"-fflags", "+bitexact"}, "exact.wav")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "300");
    const Image image = decode_jpeg((dir / "exact-1.jpg").string());
    EXPECT_EQ(image.width, 680);
    int lit_columns = 0;
    for (int x = 0; x < image.width; ++x) lit_columns += image.lit_rows(x) > 1;
    EXPECT_EQ(lit_columns, 680);  // a steady tone: every column is a bar
}

}  // namespace
}  // namespace ondula_test
