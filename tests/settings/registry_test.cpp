// registry and registry::value: flags, caching, write-through and the trace.
#include "settings/registry.h"

#include <signal.h>
#include <sys/resource.h>

#include <memory>
#include <thread>

#include "tests/settings/scratch_store.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using testing::Lines;
using testing::ScratchStore;
using testing::Trace;

// Follows registry and registry::value through their life on real files, comparing the bytes
// returned, the bytes stored and the trace printed. A value reads its file on the first get and
// then answers from memory, while set writes through at once. If that write fails, the value stays
// dirty and its destructor tries again. Each test therefore ends its values before their registry,
// and the traces that include destruction are captured until both are gone.
class RegistryTest : public ScratchStore {};

TEST_F(RegistryTest, ValueStates) {
    ::testing::internal::CaptureStdout();
    {
        // Selector 2 is HKEY_CURRENT_USER, the root under which the fixture's Store and Stored
        // look.
        registry reg("Software\\Velmora", 2);
        EXPECT_TRUE(reg.isOpen());
        // The value is returned from bind, yet the trace expects just one constructed and one
        // destructed line for it.
        registry::value v = reg.bind("TEPhone");
        // Unread: four zero bytes, nothing read at binding.
        EXPECT_EQ(v.get(), std::string(4, '\0'));
        // A failed read does not count as loaded, which is why the next get goes to the file
        // again.
        EXPECT_FALSE(v.loaded());
        EXPECT_FALSE(v.dirty());
        // A failed read is tried again next time.
        v.get();
        Store("TEPhone", "abc");
        EXPECT_EQ(v.get(), "abc");
        EXPECT_TRUE(v.loaded());
        EXPECT_FALSE(v.dirty());
        // Cached: the file is not read again.
        Store("TEPhone", "changed");
        EXPECT_EQ(v.get(), "abc");
        v.set("xyz");
        EXPECT_TRUE(v.loaded());
        // Already clean right after set, because the write happens inside set and not later.
        EXPECT_FALSE(v.dirty());
        EXPECT_EQ(Stored("TEPhone"), "xyz");
        // An explicit write goes to the file even when nothing is pending; it accounts for the
        // second writing line below.
        EXPECT_TRUE(v.write());
    }
    // Five gets give three reading lines: two failures while the file is absent, one success with
    // 3 bytes, and none for the two gets answered from memory.
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{
                  Trace("constructing registry for \"Software\\Velmora\" ... OK"),
                  Trace("constructed object registry::value with name \"TEPhone\""),
                  Trace("reading value for key \"TEPhone\" from registry ... Failed!"),
                  Trace("reading value for key \"TEPhone\" from registry ... Failed!"),
                  Trace("reading value for key \"TEPhone\" from registry ... OK (read data size is 3 bytes)"),
                  Trace("writing current value of key \"TEPhone\" (data size is 3 bytes) to registry ... OK"),
                  Trace("writing current value of key \"TEPhone\" (data size is 3 bytes) to registry ... OK"),
                  Trace("destructed object registry::value with name \"TEPhone\""),
                  Trace("destructing registry"),
              }));
}

// A write that fails leaves the value pending in memory; it is written once
// more when the value is destroyed, and the file holds the old bytes until then.
TEST_F(RegistryTest, PendingValueIsWrittenAtDestruction) {
    // Held by pointers so that the test can end the value and the registry one at a time, inside
    // the capture.
    auto reg = std::make_unique<registry>("Software\\Velmora", 2);
    auto v = std::make_unique<registry::value>(*reg, "TEPhone");
    v->set("old");

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Two bytes are fewer than the nine of "new value", so the write breaks off partway.
    small.rlim_cur = 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    v->set("new value");
    // With the limit lifted again, the later write from the destructor can succeed.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(v->loaded());
    // Loaded and dirty together mean that memory holds the current value and the file is behind.
    EXPECT_TRUE(v->dirty());
    EXPECT_EQ(v->get(), "new value");  // served from memory
    EXPECT_EQ(Stored("TEPhone"), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"TEPhone"});

    ::testing::internal::CaptureStdout();
    // The value goes first, since its destructor still has to write through the registry's key.
    v.reset();
    reg.reset();
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{
                  Trace("writing current value of key \"TEPhone\" (data size is 9 bytes) to registry ... OK"),
                  Trace("destructed object registry::value with name \"TEPhone\""),
                  Trace("destructing registry"),
              }));
    EXPECT_EQ(Stored("TEPhone"), "new value");
}

TEST_F(RegistryTest, OtherRootsAndKeys) {
    ::testing::internal::CaptureStdout();
    {
        registry reg("Software\\Other Vendor\\App", 77);  // unknown selector: current user
        // The bound value is a temporary that is gone at the end of this line; set has stored its
        // byte by then.
        reg.bind("v").set("1");
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Lines(out).front(), Trace("constructing registry for \"Software\\Other Vendor\\App\" ... OK"));
    // Backslashes split the key into folders, while the space stays part of one folder name.
    EXPECT_TRUE(fs::is_regular_file(root_ / "velmora/registry/HKEY_CURRENT_USER/Software/Other Vendor/App/v"));
}

// Trace lines from many threads never mix inside a line.
TEST_F(RegistryTest, TraceLinesStayWhole) {
    ::testing::internal::CaptureStdout();
    {
        registry reg("Software\\Velmora", 2);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&reg, t] {
                for (int i = 0; i < 50; ++i) {
                    // Each round makes its own value, so the threads share just the registry and
                    // the output. No file exists, so a round prints three lines: constructed,
                    // failed read, destructed.
                    registry::value v(reg, "thread" + std::to_string(t));
                    v.get();
                }
            });
        // All threads must finish before the registry they refer to leaves scope.
        for (auto& th : threads) th.join();
    }
    auto lines = Lines(::testing::internal::GetCapturedStdout());
    // Two lines belong to the registry itself and 4 * 50 * 3 = 600 to the values, 602 in all.
    EXPECT_EQ(lines.size(), 2u + 4 * 50 * 3);
    for (const auto& line : lines) {
        ASSERT_EQ(line.rfind("REG_TRACE:\t", 0), 0u) << line;
        // A second prefix within a line would mean that two threads' output ran together.
        EXPECT_EQ(line.find("REG_TRACE:", 1), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace velmora
