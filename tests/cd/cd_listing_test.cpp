// The CD layer over libcdio and the two listings, on disc images written here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <tuple>

#include "cd/cd_lists.h"
#include "tests/support/disc_suite.h"
#include "tests/support/library_spy.h"
#include "tests/support/scoped_env.h"

namespace velmora {
namespace {

using namespace velmora::testing;

class CdListing : public DiscSuite {
protected:
    static void SetUpTestSuite() {
        DiscSuite::SetUpTestSuite();
        // The same audio described by a cdrdao table of contents.
        // The reader takes its file names as they stand (relative ones from
        // the working folder), so the table names the .bin in full.
        s_threeToc = *s_dir / "three.toc";
        std::ofstream toc(s_threeToc);
        toc << "CD_DA\n";
        for (const char* span : {"00:00:00 00:02:00", "00:02:00 00:02:00", "00:04:00 00:01:25"})
            toc << "TRACK AUDIO\nFILE \"" << s_discs.three.bin << "\" " << span << "\n";
        // A disc of one data track and nothing else: a CD-ROM.
        s_dataOnly = WriteDiscImage(s_dir->path(), "data-only", {{300, true}}).cue;
    }

    static inline std::string s_threeToc;
    static inline std::string s_dataOnly;
    // A device that opens but holds no disc, as an empty drive does.
    static inline const std::string s_empty = "/dev/null";
};

TEST_F(CdListing, DrivesAreListedInOrderByTheirModel) {
    auto library = MakeCdLibrary({s_discs.three.cue, s_missing, s_threeToc, s_discs.three.cue, s_empty});
    // Images report the model of the format's reader; an entry that cannot
    // be opened goes by its file name.
    EXPECT_EQ(GetDrivesInfoText(*library), "CDRWIN:::missing.cue:::cdrdao:::CDRWIN:::null");

    std::vector<std::string> nine(9, s_discs.single.cue);
    EXPECT_EQ(GetDrivesInfoText(*MakeCdLibrary(nine)),
              "CDRWIN:::CDRWIN:::CDRWIN:::CDRWIN:::CDRWIN:::CDRWIN:::CDRWIN:::CDRWIN");
}

TEST_F(CdListing, NoDrives) {
    auto library = MakeCdLibrary({});
    EXPECT_EQ(GetDrivesInfoText(*library), "ERROR: No drives found");
    EXPECT_EQ(GetTracksInfoText(*library, 0), "ERROR: Invalid Drive ID");
}

TEST_F(CdListing, TracksOfEachKindOfDisc) {
    auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary(
        {s_discs.three.cue, s_discs.mixed.cue, s_discs.single.cue, s_discs.chunks.cue, s_missing, s_empty, s_threeToc,
         s_discs.gap.cue}));
    struct {
        int drive;
        const char* answer;
    } cases[] = {
        {0, "150:::150:::100"},
        {1, "150:::100:::DATA"},
        {2, "100"},
        {3, "27:::52:::263"},
        {4, "ERROR: Could not get handle to CD"},
        {5, "ERROR: No CD inserted"},
        {6, "150:::150:::100"},
        {7, "10:::0:::20"},  // a track that starts where the next one does
        {8, "ERROR: Invalid Drive ID"},
        {-1, "ERROR: Invalid Drive ID"},
        {1000, "ERROR: Invalid Drive ID"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTracksInfoText(*spy, c.drive), c.answer) << "drive " << c.drive;
        EXPECT_EQ(spy->opened.load(), spy->closed.load()) << "drive " << c.drive;
    }
}

TEST_F(CdListing, ADiscIsAnAudioCdWhenATrackHoldsMusic) {
    auto spy = std::make_shared<LibrarySpy>(MakeCdLibrary({s_discs.single.cue, s_dataOnly, s_discs.mixed.cue}));
    EXPECT_EQ(GetTracksInfoText(*spy, 0), "100");  // a disc of a single song
    EXPECT_EQ(GetTracksInfoText(*spy, 1), "ERROR: Not an audio CD");
    EXPECT_EQ(GetTracksInfoText(*spy, 2), "150:::100:::DATA");
    EXPECT_TRUE(spy->AllClosed());
}

TEST_F(CdListing, EnvironmentNamesTheDrives) {
    ScopedEnv devices("VELMORA_CD_DEVICES", ":" + s_discs.single.cue + ":" + s_discs.three.cue);
    EXPECT_EQ(GetDrivesInfoText(), "CDRWIN:::CDRWIN");
    EXPECT_EQ(GetTracksInfoText(1), "150:::150:::100");
    devices.Set("");
    EXPECT_EQ(GetDrivesInfoText(), "ERROR: No drives found");
    EXPECT_EQ(GetTracksInfoText(0), "ERROR: Invalid Drive ID");
}

// The records the layer fills, byte by byte.
TEST_F(CdListing, LayerFillsTheRecords) {
    auto library = MakeCdLibrary({s_discs.three.cue, s_discs.mixed.cue});
    CDLIST list;
    std::memset(&list, 0, sizeof list);
    EXPECT_EQ(library->GetCDList(&list), 2);
    ASSERT_EQ(list.num, 2);
    EXPECT_EQ(list.cd[1].ha, 0);
    EXPECT_EQ(list.cd[1].tgt, 1);
    EXPECT_EQ(list.cd[1].lun, 0);
    EXPECT_STREQ(list.cd[1].productId, "CDRWIN");

    GETCDHAND request{};
    request.size = 12;
    request.ver = 1;
    request.tgt = 1;
    const HCDROM cd = library->GetCDHandle(&request);
    ASSERT_NE(cd, 0u);

    // Without parameter 36 cleared, addresses come as minute, second, frame.
    TOC toc;
    std::memset(&toc, 0xEE, sizeof toc);
    ASSERT_EQ(library->ReadTOC(cd, &toc), 1u);
    const uint8_t msfFirst[8] = {0, 0x10, 1, 0, 0, 0, 2, 0};
    EXPECT_EQ(std::memcmp(&toc.tracks[0], msfFirst, 8), 0);
    const uint8_t msfLeadOut[8] = {0, 0x10, 0xAA, 0, 0, 0, 6, 10};  // 310 + 150 frames
    EXPECT_EQ(std::memcmp(&toc.tracks[3], msfLeadOut, 8), 0);

    EXPECT_EQ(library->ModifyCDParms(cd, 36, 0), 1);
    EXPECT_EQ(library->ModifyCDParms(cd, 99, 0), 0);
    ASSERT_EQ(library->ReadTOC(cd, &toc), 1u);
    const uint8_t head[4] = {0, 2 + 4 * 8, 1, 3};
    EXPECT_EQ(std::memcmp(&toc, head, 4), 0);
    const uint8_t entries[4][8] = {{0, 0x10, 1, 0, 0, 0, 0, 0},
                                   {0, 0x10, 2, 0, 0, 0, 0, 150},
                                   {0, 0x14, 3, 0, 0, 0, 0, 250},  // data
                                   {0, 0x10, 0xAA, 0, 0, 0, 0x01, 0x36}};  // lead-out, 310
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&toc.tracks[i], entries[i], 8), 0) << i;
    for (int i = 4; i < kMaxTocEntries; ++i) EXPECT_EQ(toc.tracks[i].adrCtrl, 0) << i;

    // Audio reads deliver whole frames from the start of the data area and
    // fail beyond the lead-out or the buffer's capacity.
    auto b = std::make_unique<TRACKBUF>();
    b->maxLen = kTrackBufDataBytes;
    b->startFrame = 140;
    b->numFrames = 26;
    ASSERT_EQ(library->ReadCDAudioLBA(cd, b.get()), 1u);
    EXPECT_EQ(b->len, 26 * kFrame);
    EXPECT_EQ(b->startOffset, 0);
    EXPECT_EQ(std::memcmp(b->buf, ExpectedAudio(140, 26).data(), 26 * kFrame), 0);
    b->startFrame = 300;
    b->numFrames = 10;
    EXPECT_EQ(library->ReadCDAudioLBA(cd, b.get()), 1u);
    b->numFrames = 11;
    EXPECT_EQ(library->ReadCDAudioLBA(cd, b.get()), 0u);
    EXPECT_EQ(b->len, 0u);
    b->startFrame = 0;
    b->numFrames = 27;
    EXPECT_EQ(library->ReadCDAudioLBA(cd, b.get()), 0u);
    b->numFrames = 0;
    EXPECT_EQ(library->ReadCDAudioLBA(cd, b.get()), 0u);

    EXPECT_EQ(library->CloseCDHandle(cd), 1);
    EXPECT_EQ(library->CloseCDHandle(cd), 0);
    EXPECT_EQ(library->ReadTOC(cd, &toc), 0u);
    EXPECT_EQ(library->ReadCDAudioLBA(cd, b.get()), 0u);

    // Addresses that name no listed drive get no handle.
    for (auto [ha, tgt, lun] : {std::tuple{0, 2, 0}, {1, 0, 0}, {0, 0, 1}}) {
        request.ha = uint8_t(ha);
        request.tgt = uint8_t(tgt);
        request.lun = uint8_t(lun);
        EXPECT_EQ(library->GetCDHandle(&request), 0u) << ha << tgt << lun;
    }
}

}  // namespace
}  // namespace velmora
