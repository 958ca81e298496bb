// The program on a settings store that cannot take writes: a full disk (no
// file may grow) or a read-only folder.  The run goes on with its settings
// in memory; afterwards every value stored before is there, byte for byte,
// with nothing added, and the next start reads them all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "settings/velmora_settings.h"
#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace velmora::testing;

const std::map<std::string, std::string> kStored{
    {"TEPhone", "Nokia 3310"}, {"TENetwork", "Vodafone"}, {"TEAid", "7"},
    {"TENVCheck", "1"},        {"TEInstDir", "/opt/velmora"}, {"TETips", "no"}};

std::string Trace(const std::string& text) { return "REG_TRACE:\t" + text + "\n"; }

TEST(SettingsFaults, FullOrReadOnlyStoreLosesNothing) {
    TempDir dir;
    const fs::path config = dir.path() / "config";
    const fs::path key = config / "velmora/registry/HKEY_CURRENT_USER/Software/Velmora";
    fs::create_directories(key);
    for (const auto& [name, text] : kStored) std::ofstream(key / name, std::ios::binary) << text;
    // Readable by anyone, so that the read-only run can also be made by an
    // unprivileged user when the tests run as root.
    for (fs::path p = key; p != dir.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms(0755));
    for (const auto& [name, text] : kStored) fs::permissions(key / name, fs::perms(0644));
    ScopedEnv configEnv("XDG_CONFIG_HOME", config.string());

    struct {
        const char* how;
        std::string trace;  // a line the run must show
        const char* page;   // what the page saw after setting the phone
    } cases[] = {
        {"full", Trace("writing current value of key \"TEPhone\" (data size is 11 bytes) to registry ... Failed!"),
         "page sees TEPhone=Siemens C25 TENetwork=Vodafone TEAid=7 TENVCheck=1 TETips=no"},
        // The key cannot be opened for writing, so it is not opened at all:
        // the run has defaults and its own settings, in memory.
        {"readonly", Trace("constructing registry for \"Software\\Velmora\" ... Failed!"),
         "page sees TEPhone=Siemens C25 TENetwork= TEAid=4 TENVCheck=0 TETips=yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (std::string(c.how) == "readonly") fs::permissions(key, fs::perms(0555));
        // Its output through a pipe: on the "full" store no file may grow.
        const Finished run = RunToEnd({{FAULT_VICTIM, "settings", (dir.path() / "program").string(), c.how}});
        fs::permissions(key, fs::perms(0755));
        const int code = run.code;
        const std::string& out = run.out;
        ASSERT_EQ(code, 0) << out;
        EXPECT_NE(out.find(c.trace), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(c.page) + "\n"), std::string::npos) << out;

        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(key)) names.insert(e.path().filename());
        EXPECT_EQ(names.size(), kStored.size()) << "nothing added, not even a temporary file";
        for (const auto& [name, text] : kStored) EXPECT_EQ(ReadText(key / name), text) << name;

        CVelmoraSettings fresh;
        EXPECT_EQ(fresh.GetTEPhone(), "Nokia 3310");
        EXPECT_EQ(fresh.GetTENetwork(), "Vodafone");
        EXPECT_EQ(fresh.GetTEAid(), "7");
        EXPECT_EQ(fresh.GetTENVCheck(), "1");
        EXPECT_EQ(fresh.GetTETips(), "no");
    }
}

}  // namespace
}  // namespace velmora
