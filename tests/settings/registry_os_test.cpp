// The file-backed key/value store under the settings.
#include "settings/registry_os.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/settings/scratch_store.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using testing::ScratchStore;

// Checks the file-backed store from both sides: tests act through CreateKey, SetValue, QueryValue
// and CloseKey, then look at the folders and files themselves. Open, Set and Query wrap those
// calls, while Store and Stored handle a value's file directly, so an error in the store cannot
// hide behind its own reading. A test opens the key first, since that creates the folder that the
// value files live in, and closes it last. Failures come from real conditions such as a file size
// limit, a folder in a value's place or missing write permission.
class RegistryOsTest : public ScratchStore {
protected:
    // A failed open is recorded but does not stop the test, so callers that depend on the handle
    // still assert it. The caller owns the handle and passes it to CloseKey.
    regos::KeyHandle Open() {
        regos::KeyHandle key = nullptr;
        EXPECT_TRUE(regos::CreateKey("HKEY_CURRENT_USER", "Software\\Velmora", &key));
        return key;
    }
    // Reads a value with the 1024-byte buffer the settings use.
    std::optional<std::string> Query(regos::KeyHandle key, const std::string& name) {
        char buffer[1024];
        // The size goes in as the buffer's capacity and comes back as the number of bytes read.
        uint32_t size = sizeof buffer;
        if (!regos::QueryValue(key, name, buffer, &size)) return std::nullopt;
        // Building the string from the returned length keeps zero bytes inside a value; nothing
        // relies on a terminator.
        return std::string(buffer, size);
    }
    bool Set(regos::KeyHandle key, const std::string& name, const std::string& bytes) {
        // The length comes from the string, so zero bytes are stored and an empty string is a
        // write of 0 bytes.
        return regos::SetValue(key, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

TEST(RegistryOsNames, RootKeyNames) {
    struct {
        int selector;
        const char* name;
    } cases[] = {{0, "HKEY_CLASSES_ROOT"}, {1, "HKEY_CURRENT_CONFIG"}, {2, "HKEY_CURRENT_USER"},
                 {3, "HKEY_LOCAL_MACHINE"}, {4, "HKEY_USERS"},        {5, "HKEY_DYN_DATA"},
                 {6, "HKEY_CURRENT_USER"},  {-1, "HKEY_CURRENT_USER"}, {1000, "HKEY_CURRENT_USER"}};
    // Selectors 0 to 5 have their own names; 6, -1 and 1000 lie outside that range and give the
    // same root as 2.
    for (const auto& c : cases) EXPECT_STREQ(regos::RootKeyName(c.selector), c.name) << c.selector;
}

TEST_F(RegistryOsTest, StoreFolderFollowsXdgConfigHome) {
    // HOME is fixed too, so the fallback folder can be written out in the table whoever runs the
    // test.
    testing::ScopedEnv home("HOME", "/home/someone");
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    struct {
        const char* xdg;  // nullptr: unset
        const char* folder;
    } cases[] = {
        {"/cfg", "/cfg/velmora/registry"},
        {nullptr, "/home/someone/.config/velmora/registry"},
        {"", "/home/someone/.config/velmora/registry"},
        {"relative/cfg", "/home/someone/.config/velmora/registry"},  // only absolute paths count
    };
    for (const auto& c : cases) {
        // Unset and empty are different states of the environment, yet both must lead to the
        // folder under HOME.
        xdg.Set(c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        EXPECT_EQ(regos::StoreFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(RegistryOsTest, LayoutModesAndExactBytes) {
    // Part of the configuration folder exists already and keeps its mode.
    fs::create_directories(root_ / "velmora");
    // 0755 differs from the 0700 that the store gives the folders it creates, so the check below
    // can tell whether an existing folder was changed.
    fs::permissions(root_ / "velmora", fs::perms(0755));
    regos::KeyHandle key = Open();
    ASSERT_NE(key, nullptr);
    for (const char* folder : {"velmora/registry", "velmora/registry/HKEY_CURRENT_USER",
                               "velmora/registry/HKEY_CURRENT_USER/Software",
                               "velmora/registry/HKEY_CURRENT_USER/Software/Velmora"}) {
        struct stat st{};
        ASSERT_EQ(stat((root_ / folder).c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
        // sticky.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    struct stat top{};
    ASSERT_EQ(stat((root_ / "velmora").c_str(), &top), 0);
    EXPECT_EQ(top.st_mode & 07777, 0755u);

    // The explicit length of 5 is needed: without it the string would end at the zero byte and
    // hold just "y". The byte 0xff also shows that values need not be valid text.
    const std::string bytes("y\0e\xffs", 5);
    ASSERT_TRUE(Set(key, "TETips", bytes));
    EXPECT_EQ(Stored("TETips"), bytes);
    EXPECT_EQ(Query(key, "TETips"), bytes);
    struct stat st{};
    ASSERT_EQ(stat(ValuePath("TETips").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_TRUE(Set(key, "TETips", "no"));  // replacing shrinks the value
    EXPECT_EQ(Stored("TETips"), "no");
    ASSERT_TRUE(Set(key, "TEPhone", ""));  // an empty value is a file of 0 bytes
    EXPECT_EQ(Stored("TEPhone"), "");
    EXPECT_EQ(Query(key, "TEPhone"), "");
    // The exact list also shows that replacing a value left no temporary file beside it.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"TEPhone", "TETips"}));
    regos::CloseKey(key);

    // Another root key and a deeper path: one folder per key path component.
    regos::KeyHandle other = nullptr;
    ASSERT_TRUE(regos::CreateKey("HKEY_LOCAL_MACHINE", "Software\\Velmora\\Sub", &other));
    ASSERT_TRUE(Set(other, "v", "1"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "velmora/registry/HKEY_LOCAL_MACHINE/Software/Velmora/Sub/v"));
    regos::CloseKey(other);
}

TEST_F(RegistryOsTest, ReadsUpTo1024Bytes) {
    regos::KeyHandle key = Open();
    // The three sizes surround the buffer limit: 1024 bytes fit exactly, while 1025 and 70000 must
    // fail as a whole rather than return their first 1024 bytes.
    Store("exact", std::string(1024, 'a'));
    Store("over", std::string(1025, 'b'));
    Store("big", std::string(70000, 'c'));
    fs::create_directory(ValuePath("folder"));
    // A blocking open of a fifo with no writer would wait forever, so the query has to turn it
    // down without hanging the test.
    ASSERT_EQ(mkfifo(ValuePath("fifo").c_str(), 0600), 0);
    EXPECT_EQ(Query(key, "exact"), std::string(1024, 'a'));
    for (const char* name : {"over", "big", "absent", "folder", "fifo"})
        EXPECT_EQ(Query(key, name), std::nullopt) << name;
    // A failed read leaves the value as it was.
    EXPECT_EQ(Stored("over"), std::string(1025, 'b'));
    regos::CloseKey(key);
}

TEST_F(RegistryOsTest, BadNamesAndNullHandleFail) {
    // The bad subkeys have an empty component (an empty path, or a leading, trailing or doubled
    // backslash), a dot component that would move through the folder tree, or a slash that would
    // split one component into two.
    for (const char* subkey : {"", "\\Software", "Software\\", "Software\\\\Velmora", "Software\\..",
                               ".", "Soft/ware"}) {
        // The handle starts out non-null so that the check below proves a failed CreateKey clears
        // it.
        regos::KeyHandle key = reinterpret_cast<regos::KeyHandle>(1);
        EXPECT_FALSE(regos::CreateKey("HKEY_CURRENT_USER", subkey, &key)) << subkey;
        EXPECT_EQ(key, nullptr) << subkey;
    }
    regos::KeyHandle key = Open();
    // The last name needs its length of 3, otherwise it would shrink to the valid name "a".
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../TEPhone", std::string("a\0b", 3)}) {
        EXPECT_FALSE(Set(key, name, "x")) << name;
        EXPECT_EQ(Query(key, name), std::nullopt) << name;
    }
    // Entries lists the key folder and would throw if it were absent; the Open above has created
    // it.
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(Set(nullptr, "TEPhone", "x"));
    EXPECT_EQ(Query(nullptr, "TEPhone"), std::nullopt);
    // Closing a null handle must do nothing, so code may close whatever a failed open left it
    // with.
    regos::CloseKey(nullptr);
    regos::CloseKey(key);
    // Nothing was created outside the key's folder.
    EXPECT_FALSE(fs::exists(root_ / "velmora/registry/HKEY_CURRENT_USER/Software/TEPhone"));
}

TEST_F(RegistryOsTest, OpeningFailsWhereNoFolderCanBeMade) {
    // A regular file in the middle of the path stops folder creation even for root, so this test
    // needs no skip, unlike those that rely on permissions.
    std::ofstream(root_ / "plain-file") << "x";
    setenv("XDG_CONFIG_HOME", (root_ / "plain-file/config").c_str(), 1);
    regos::KeyHandle key = reinterpret_cast<regos::KeyHandle>(1);
    EXPECT_FALSE(regos::CreateKey("HKEY_CURRENT_USER", "Software\\Velmora", &key));
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryOsTest, ReadOnlyKeyCannotBeOpened) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write to any folder";
    fs::create_directories(KeyFolder());
    // 0500 still allows listing and entering the folder but not creating files, so opening must
    // fail even though the whole path exists.
    fs::permissions(KeyFolder(), fs::perms(0500));
    regos::KeyHandle key = nullptr;
    EXPECT_FALSE(regos::CreateKey("HKEY_CURRENT_USER", "Software\\Velmora", &key));
}

// A write that the kernel cuts short (file size limit, as on a full disk)
// must leave the old value whole and no temporary file behind.
TEST_F(RegistryOsTest, WriteFailingMidwayKeepsTheOldValue) {
    regos::KeyHandle key = Open();
    ASSERT_TRUE(Set(key, "TEPhone", "old phone"));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; once ignored, the write returns an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    rlimit small = old;
    small.rlim_cur = 4;  // the new value's first 4 bytes get written, then EFBIG
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = Set(key, "TEPhone", "a much longer new phone name");
    // The limit and the handler apply to the whole process, so both are restored before any check
    // can fail and print; the result waits in ok.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(Stored("TEPhone"), "old phone");
    EXPECT_EQ(Query(key, "TEPhone"), "old phone");
    EXPECT_EQ(Entries(), std::vector<std::string>{"TEPhone"});
    regos::CloseKey(key);
}

TEST_F(RegistryOsTest, WriteFailingAtReplaceLeavesNoTemporaryFile) {
    regos::KeyHandle key = Open();
    // The folder is not empty either, so moving a file onto its name cannot succeed.
    fs::create_directories(ValuePath("TEPhone") / "inside");  // a folder cannot be replaced
    EXPECT_FALSE(Set(key, "TEPhone", "x"));
    EXPECT_TRUE(fs::is_directory(ValuePath("TEPhone") / "inside"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"TEPhone"});
    regos::CloseKey(key);
}

TEST_F(RegistryOsTest, WriteIntoReadOnlyFolderFails) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write to any folder";
    regos::KeyHandle key = Open();
    ASSERT_TRUE(Set(key, "TEPhone", "old"));
    // Permission is taken away after opening, so it is the write that fails and not CreateKey.
    fs::permissions(KeyFolder(), fs::perms(0500));
    EXPECT_FALSE(Set(key, "TEPhone", "new"));
    // Write permission comes back before the checks so that the scratch folder can be removed with
    // its contents.
    fs::permissions(KeyFolder(), fs::perms(0700));
    EXPECT_EQ(Stored("TEPhone"), "old");
    regos::CloseKey(key);
}

}  // namespace
}  // namespace velmora
