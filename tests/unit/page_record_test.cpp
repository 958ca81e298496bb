// The start page's record of the person's work, as the program carries it
// from the page whose web process ended to the page started again: taken
// only from the start page's own address and only as a JSON object's text,
// handed back unchanged; and the message that says the song is kept.
#include <gtest/gtest.h>

#include <string>

#include "app/gtk/recovery_report.h"
#include "bridge/page_origin.h"

namespace velmora {
namespace {

const std::string kStart =
    "file:///opt/velmora/res/selectSong.html?tmp=%2Fhome%2Fp%2F.cache%2Fvelmora%2Frun-a%2F&ringtones=%2Fm&format=mp3";

TEST(PageRecord, TakenFromTheStartPageOnlyAsTheTextOfAJsonObject) {
    struct {
        const char* name;
        std::string uri;
        bool startPage;
        std::string record;
    } cases[] = {
        {"the start page without a record", kStart, true, ""},
        {"a record", kStart + "&resume=%7B%22v%22%3A1%7D", true, "{\"v\":1}"},
        {"first in its query", "file:///opt/velmora/res/selectSong.html?resume=%7B%7D&tmp=%2F", true, "{}"},
        {"'+' is a space, as the page reads it", kStart + "&resume=%7B%22a%22:+1%7D", true, "{\"a\": 1}"},
        {"text in UTF-8", kStart + "&resume=%7B%22Zo%C3%AB%20%E2%80%9Cx%E2%80%9D%F0%9F%8E%B5%22%7D", true,
         "{\"Zo\u00eb \u201cx\u201d\U0001F3B5\"}"},
        {"before a fragment", kStart + "&resume=%7B%7D#top", true, "{}"},
        {"a value of another name", kStart + "&xresume=%7B%7D", true, ""},
        {"a broken escape", kStart + "&resume=%7B%7", true, ""},
        {"not an object", kStart + "&resume=%5B1%5D", true, ""},
        {"a byte that is not UTF-8", kStart + "&resume=%7B%FF%7D", true, ""},
        {"an overlong form", kStart + "&resume=%7B%C0%AF%7D", true, ""},
        {"a surrogate", kStart + "&resume=%7B%ED%A0%80%7D", true, ""},
        {"a line break", kStart + "&resume=%7B%0A%7D", true, ""},
        {"a C1 control", kStart + "&resume=%7B%C2%85%7D", true, ""},
        {"a zero byte", kStart + "&resume=%7B%00%7D", true, ""},
        {"another page of the program", "file:///opt/velmora/res/aboutBox.html?resume=%7B%7D", false, ""},
        {"another copy's start page", "file:///usr/lib/velmora/res/selectSong.html?resume=%7B%7D", false, ""},
        {"no page, as once the process ended", "", false, ""},
    };
    for (const auto& c : cases) {
        const PageRecord r = PageRecordIn(c.uri, kStart);
        EXPECT_EQ(r.startPage, c.startPage) << c.name;
        EXPECT_EQ(r.record, c.record) << c.name;
    }

    const std::string most = "{" + std::string(kMaxPageRecord - 2, 'a') + "}";
    EXPECT_EQ(PageRecordIn(kStart + "&resume=" + QueryValue(most), kStart).record, most);
    EXPECT_EQ(PageRecordIn(kStart + "&resume=" + QueryValue("{a" + most.substr(1)), kStart).record, "")
        << "one byte too long";
}

TEST(PageRecord, HandedBackInTheStartPagesAddressAsItWas) {
    const std::string record =
        "{\"v\":1,\"source\":{\"kind\":\"file\",\"path\":\"/m/Zo\u00eb & co/a+b=c?#%.mp3\",\"name\":\"a+b=c?#%.mp3\"}}";
    const std::string address = StartPageWithRecord(kStart, record);
    EXPECT_EQ(address.rfind(kStart + "&resume=", 0), 0u) << address;
    EXPECT_EQ(address.find_first_of(" #", kStart.size()), std::string::npos) << address;
    EXPECT_EQ(PageRecordIn(address, kStart).record, record);
    // Nothing to hand back, or an address without its query values (no
    // working folder): the start page as it is.
    EXPECT_EQ(StartPageWithRecord(kStart, ""), kStart);
    EXPECT_EQ(StartPageWithRecord("/opt/velmora/res/selectSong.html", record), "/opt/velmora/res/selectSong.html");
}

// With the song kept, the message says so; a job that was preparing that
// song, and finished while the jobs were stopped, is not said to need the
// song chosen again.
TEST(PageEnded, AKeptSongIsToldAsKept) {
    const JobSnapshot idle;
    EXPECT_EQ(MainPageEndedMessage(PageEnd::Crashed, idle, idle, false, true),
              "Velmora's window stopped working unexpectedly, so it has been started again. Your song is kept: you "
              "can go on with it where you were.");
    EXPECT_EQ(MainPageEndedMessage(PageEnd::OutOfMemory, idle, idle, false, true).rfind(
                  "Velmora's window ran out of memory and stopped, so it has been started again. Your song is kept", 0),
              0u);
    const std::string kept = MainPageEndedMessage(PageEnd::Crashed, idle, idle, false, true);
    struct {
        JobSnapshot before, after;
        const char* told;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, "Preparing the song had finished."},
        {{1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, "Drawing the waveform had finished."},
        {{0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, "Preparing the song was stopped."},
        {{0, 0, 0, 0, 0, 37}, {0, 0, 0, 0, 0, 100},
         "Copying the CD track had finished, but the track has to be chosen again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainPageEndedMessage(PageEnd::Crashed, c.before, c.after, false, true),
                  kept + "\n\nWhat was under way:\n\u2022 " + c.told) << c.told;
}

}  // namespace
}  // namespace velmora
