// The page's handler behind DTE_StartSharing: it offers a phone only a file
// this copy of the program recorded as its own (a ringtone it put in place,
// a song chosen in its chooser), never any other file of the person.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/velmora_dlg.h"
#include "common/shareable_files.h"
#include "tests/share/own_network.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(StartSharing, OffersOnlyAFileThisCopyRecorded) {
    // As root, a network of its own with a private address on a cable, so a
    // refusal is not for want of a network.
    testing::OwnNetwork network;
    const bool wired = network.Ok() &&
                       std::system("ip link add eth9 type veth peer name eth10 && "
                                   "ip addr add 10.91.0.1/24 dev eth9 && ip link set eth9 up && "
                                   "ip link set eth10 up") == 0;
    testing::ScratchSettings settings;
    testing::ScopedEnv networks("VELMORA_SHARE_NETWORKS", std::nullopt);
    testing::TempDir dir{"velmora-share-handler"};
    const fs::path key = dir / "id_rsa";
    testing::WriteText(key, "-----BEGIN OPENSSH PRIVATE KEY-----");
    const fs::path ringtone = dir / "Song - ringtone 0m05s-0m35s.mp3";
    testing::WriteText(ringtone, "ID3 and the frames");
    ForgetShareableFiles();
    CVelmoraDlg dlg(dir.path().string());

    for (const fs::path& f : {key, ringtone}) {
        const std::string answer = dlg.StartSharing(f.string());
        EXPECT_EQ(answer.rfind("{\"ok\":false,\"error\":", 0), 0u) << f << ": " << answer;
        EXPECT_NE(answer.find("only a ringtone it made"), std::string::npos) << answer;
        EXPECT_NE(dlg.ShareStatus().find("\"sharing\":false"), std::string::npos);
    }
    NoteShareableFile(ringtone.string());
    if (!wired) GTEST_SKIP() << "the recorded ringtone is offered only on a network: needs root";
    const std::string offered = dlg.StartSharing(ringtone.string());
    EXPECT_EQ(offered.rfind("{\"ok\":true,", 0), 0u) << offered;
    EXPECT_NE(offered.find("http://10.91.0.1:"), std::string::npos) << offered;
    EXPECT_NE(dlg.ShareStatus().find("\"sharing\":true"), std::string::npos);
    dlg.StopSharing();
}

}  // namespace
}  // namespace velmora
