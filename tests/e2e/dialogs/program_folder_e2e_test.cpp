// The program folder and the rule that only pages nobody else can change get
// the bridge: a build from a checkout made under umask 002 (the default for
// people with a group of their own) and an install under that umask give a
// folder that passes; a folder that does not pass is told to the person in
// a message box, and the program ends with a failure status instead of
// showing a blank window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/support/temp_dir.h"

namespace velmora::e2e {
namespace {

const fs::path kSourceDir = VELMORA_SOURCE_DIR;
const fs::path kBuildDir = VELMORA_BUILD_DIR;

// Runs a shell command line under umask 002; its output goes to `log`.
int RunUnderUmask002(const std::string& commands, std::string* log) {
    return Run({"sh", "-c", "umask 002 && " + commands}, {}, log);
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The files and folders in `folder` (itself included) that the group or
// others may write to; links are not files of their own.
std::vector<std::string> OpenToOthers(const fs::path& folder) {
    std::vector<std::string> open;
    auto check = [&](const fs::path& p) {
        const fs::file_status st = fs::symlink_status(p);
        if (fs::is_symlink(st)) return;
        if ((st.permissions() & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none)
            open.push_back(p.string());
    };
    check(folder);
    for (const auto& e : fs::recursive_directory_iterator(folder)) check(e.path());
    return open;
}

class ProgramFolder : public DesktopSuite {
protected:
    testing::TempDir m_dir{"velmora-program-folder"};
    fs::path m_root = m_dir.path();
};

// A checkout made under umask 002 (its files writable by the group), built
// there under the same umask: the program folder is closed to others all
// the same.  Only what makes the program folder without the GUI is built.
// Then `cmake --install` under that umask, from a build folder whose files
// the group may write (as an older build left them): the installed folder
// is closed to others too.
TEST_F(ProgramFolder, BuildAndInstallFromACheckoutMadeUnderUmask002Pass) {
    const fs::path source = m_root / "checkout", build = m_root / "build", prefix = m_root / "prefix";
    fs::create_directories(source);
    for (const auto& e : fs::directory_iterator(kSourceDir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("build", 0) == 0 || name == ".git") continue;
        std::string log;
        ASSERT_EQ(RunUnderUmask002("cp -R " + Quoted(e.path()) + " " + Quoted(source / name), &log), 0) << log;
    }
    std::string log;
    ASSERT_EQ(RunUnderUmask002("chmod -R g+w " + Quoted(source), &log), 0) << log;
    ASSERT_EQ(RunUnderUmask002(std::string(CMAKE_COMMAND) + " -S " + Quoted(source) + " -B " + Quoted(build) +
                                   " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WITH_GUI=OFF -DBUILD_TESTING=OFF"
                                   " && " + CMAKE_COMMAND + " --build " + Quoted(build) +
                                   " --target velmora_program_modes -j 2",
                               &log),
              0)
        << log;
    const fs::path folder = build / "velmora";
    ASSERT_TRUE(fs::is_regular_file(folder / "res/selectSong.html")) << log;
    ASSERT_TRUE(fs::is_regular_file(folder / "res/js/velmora.js")) << log;
    EXPECT_EQ(OpenToOthers(folder), std::vector<std::string>{});

    ASSERT_EQ(RunUnderUmask002("chmod -R g+w " + Quoted(folder) + " && " + CMAKE_COMMAND + " --install " +
                                   Quoted(build) + " --prefix " + Quoted(prefix),
                               &log),
              0)
        << log;
    const fs::path installed = prefix / "lib/velmora";
    ASSERT_TRUE(fs::is_regular_file(installed / "res/js/velmora.js")) << log;
    EXPECT_EQ(OpenToOthers(installed), std::vector<std::string>{});
}

// A program folder whose scripts folder the group may write to: no blank
// window, but a box that says which folder, why and how to mend it, and a
// failure status once it is closed.
TEST_F(ProgramFolder, RefusedProgramFolderIsToldAndTheProgramEnds) {
    const fs::path prog = m_root / "prog";
    CopyProgram(kProgramDir, kProgramDir / "res/selectSong.html", prog);
    fs::copy(kProgramDir / "res/js", prog / "res/js", fs::copy_options::recursive);
    fs::permissions(prog / "res/js", fs::perms::group_write, fs::perm_options::add);

    Desktop desktop(s_x->Display());
    ProgramRun program;
    ASSERT_TRUE(program.Start(prog / "velmora", {}, ProgramEnv(s_x->Display(), m_root), m_root / "out.txt"));
    WindowBox box = desktop.WaitForWindow("^Velmora cannot start$", 30s);
    ASSERT_TRUE(box.Found()) << program.Log();
    desktop.Screenshot(kArtifacts / "refused-program-folder.png");
    EXPECT_TRUE(desktop.Windows("^Velmora$").empty()) << "a main window opened";
    const std::string said = program.Log();
    EXPECT_TRUE(Has(said, "Velmora cannot show its pages: " + (prog / "res/js").string() +
                              " may be changed by the members of its group."))
        << said;
    EXPECT_TRUE(Has(said, "chmod -R go-w '" + (prog / "res").string() + "'")) << said;

    desktop.Focus(box);
    desktop.Key("Return");
    const int code = program.WaitExit(20s);
    EXPECT_NE(code, 0) << program.Log();
    EXPECT_NE(code, -1) << "the program did not end\n" << program.Log();
}

}  // namespace
}  // namespace velmora::e2e
