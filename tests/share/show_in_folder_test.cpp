// "Show in folder" against a file manager of the test's own on a private
// session bus, and without one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

#include "share/show_in_folder.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The signature of ShowItems here, an array of strings and then a string, is the one OnCall
// unpacks with "(as&s)", so the two have to change together. The method has no out arguments,
// which is why OnCall can answer with no value.
const char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// A session bus of the test's own: dbus-daemon, ended with the test.  It
// knows no services to start but those of `services` (a folder of .service
// files), so no file manager of this machine comes up.
class PrivateBus {
public:
    // Blocks until the daemon has printed its address. If the daemon cannot be started, Address()
    // stays empty, and the tests take that as the sign to skip.
    explicit PrivateBus(const std::filesystem::path& folder, const std::filesystem::path& services = {}) {
        const std::string config = (folder / "bus.conf").string();
        // With unix:dir= the daemon picks the socket's name inside the folder itself, so the
        // address can't be worked out beforehand and has to be read from its output. The policy
        // lets any client own any name, which the test needs to pose as the file manager.
        testing::WriteText(config,
                           "<busconfig><type>session</type><listen>unix:dir=" + folder.string() + "</listen>" +
                           (services.empty() ? "" : "<servicedir>" + services.string() + "</servicedir>") +
                           "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                           "<allow eavesdrop='true'/><allow own='*'/></policy>"
                           "</busconfig>");
        const std::string configArg = "--config-file=" + config;
        // --nofork keeps the daemon in the process that was spawned, so m_pid is the one to signal
        // later. --print-address=1 writes the address to standard output, which is the pipe behind
        // `out`.
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(configArg.c_str()),
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &m_pid,
                                      nullptr, &out, nullptr, nullptr))
            return;
        char buf[512];
        std::string line;
        // A pipe may hand over the line in pieces, so reading goes on until the newline. End of
        // file or an error ends the loop too, as when the daemon quits over its configuration.
        while (line.find('\n') == std::string::npos) {
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out);
        m_address = line.substr(0, line.find('\n'));
    }
    ~PrivateBus() {
        // m_pid is still -1 when the spawn failed, and kill() with -1 would signal every process
        // this user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Address() const { return m_address; }

private:
    GPid m_pid = -1;
    std::string m_address;
};

// Filled by OnCall, which runs inside Pump on the test's own thread, so no lock is needed. Both
// members add up over all calls.
struct FakeFileManager {
    std::vector<std::string> uris;
    int calls = 0;
};

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer data) {
    auto* fm = static_cast<FakeFileManager*>(data);
    if (g_strcmp0(method, "ShowItems") == 0) {
        ++fm->calls;
        GVariantIter* it = nullptr;
        const gchar* startup = nullptr;
        // "as" allocates an iterator that has to be freed below, while "&s" only lends a pointer
        // into `params`. The URIs are therefore copied into strings before the call ends.
        g_variant_get(params, "(as&s)", &it, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(it, "&s", &uri)) fm->uris.emplace_back(uri);
        g_variant_iter_free(it);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Runs `context` until the condition holds or two seconds have passed. It doesn't report which of
// the two happened, so callers check the outcome themselves. The iteration doesn't block, since
// otherwise an idle context would keep the deadline from being looked at.
template <typename Until>
void Pump(GMainContext* context, Until until) {
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (!until() && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(2ms);
}

TEST(ShowInFolder, AsksTheFileManagerAndOpensTheFolderWhenNoneAnswers) {
    testing::TempDir busFolder{"velmora-bus"};
    PrivateBus bus(busFolder.path());
    if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon could not be started";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    GMainContext* context = g_main_context_new();
    // GIO delivers asynchronous results, and calls to objects registered on this thread, to the
    // thread's default context. With this one pushed, they arrive only while the test pumps it.
    g_main_context_push_thread_default(context);

    testing::TempDir dir{"velmora-show"};
    const auto file = dir / "Song – ringtone 0m05s-0m35s.mp3";
    testing::WriteText(file, "ID3");
    gchar* fileUri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    gchar* folderUri = g_filename_to_uri(dir.path().c_str(), nullptr, nullptr);

    std::vector<std::string> opened;
    auto opener = [&](const std::string& uri) { opened.push_back(uri); return true; };
    int answers = 0;
    bool shown = true;
    auto done = [&](bool byFileManager) { ++answers; shown = byFileManager; };

    // No file manager on the bus: the folder is opened instead.
    ASSERT_TRUE(ShowInFolder(file, opener, done));
    Pump(context, [&] { return answers == 1; });
    EXPECT_FALSE(shown);
    EXPECT_EQ(opened, std::vector<std::string>{folderUri});

    // A file manager answers: it is asked to show exactly that file, and
    // the folder is not opened besides.
    GError* err = nullptr;
    // A connection of its own lets the fake file manager act as a separate client of the bus. The
    // message bus flag makes GIO do the Hello exchange that gives it a unique name.
    GDBusConnection* service = g_dbus_connection_new_for_address_sync(
        bus.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    ASSERT_TRUE(service) << (err ? err->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    FakeFileManager fm;
    const GDBusInterfaceVTable vtable{OnCall, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name also finds
    // the object. An id of 0 means the registration failed.
    ASSERT_GT(g_dbus_connection_register_object(service, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                &vtable, &fm, nullptr, nullptr), 0u);
    GVariant* owned = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    ASSERT_TRUE(owned) << (err ? err->message : "");
    g_variant_unref(owned);

    // Drops the folder URI left by the first part. `answers` is not reset, so the next answer
    // makes it 2.
    opened.clear();
    ASSERT_TRUE(ShowInFolder(file, opener, done));
    Pump(context, [&] { return answers == 2; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(fm.calls, 1);
    EXPECT_EQ(fm.uris, std::vector<std::string>{fileUri});
    EXPECT_TRUE(opened.empty());

    // Nothing to show: nothing is asked.
    EXPECT_FALSE(ShowInFolder((dir / "gone.mp3").string(), opener, done));
    EXPECT_FALSE(ShowInFolder("relative.mp3", opener, done));
    // The condition is never true, so this runs for the full two seconds.
    Pump(context, [] { return false; });  // a moment for a wrong call to arrive
    EXPECT_EQ(fm.calls, 1);
    EXPECT_EQ(answers, 2);

    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(service, nullptr, nullptr);
    g_object_unref(service);
    g_free(fileUri);
    g_free(folderUri);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// The person's session bus, private to the test, made the default of this
// thread's main context; both go with it.
class BusAndContext {
public:
    explicit BusAndContext(const std::filesystem::path& services = {})
        : m_folder("velmora-bus"), m_bus(m_folder.path(), services) {
        if (!m_bus.Address().empty()) setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
    }
    ~BusAndContext() {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    bool Up() const { return !m_bus.Address().empty(); }
    GMainContext* Context() const { return m_context; }

private:
    // The order matters: the bus writes its configuration into the folder, so the folder is built
    // first and destroyed after the daemon has been ended.
    testing::TempDir m_folder;
    PrivateBus m_bus;
    GMainContext* m_context = nullptr;
};

// No file manager on the bus and no handler for folders: the caller hears
// at once that nothing shows the file, so that it can say where it is.
TEST(ShowInFolder, NothingToShowItWithIsToldAtOnce) {
    BusAndContext bus;
    if (!bus.Up()) GTEST_SKIP() << "dbus-daemon could not be started";
    testing::TempDir dir{"velmora-show"};
    const auto file = dir / "Ring.mp3";
    testing::WriteText(file, "ID3");
    int tried = 0, answers = 0;
    // The opener refuses, so the return value alone carries the news and `done` is not called.
    // Nothing is pumped here.
    EXPECT_FALSE(ShowInFolder(file, [&](const std::string&) { ++tried; return false; },
                              [&](bool) { ++answers; }));
    EXPECT_EQ(tried, 1) << "the folder handler was not tried";
    EXPECT_EQ(answers, 0);
}

// A file manager that is not running but that the bus starts on demand is
// asked, rather than passed over for the folder handler.
TEST(ShowInFolder, AFileManagerTheBusStartsIsAsked) {
    testing::TempDir services{"velmora-services"};
    const auto shown = services / "shown.txt";
    testing::WriteText(services / "fm.service", "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=" +
                                                    std::string(FAKE_FILE_MANAGER) + " " + shown.string() + "\n");
    // The service file is written before the daemon starts, and `services` is declared first so
    // that it outlives the bus.
    BusAndContext bus(services.path());
    if (!bus.Up()) GTEST_SKIP() << "dbus-daemon could not be started";
    testing::TempDir dir{"velmora-show"};
    const auto file = dir / "Ring.mp3";
    testing::WriteText(file, "ID3");
    std::vector<std::string> opened;
    int answers = 0;
    bool byFileManager = false;
    ASSERT_TRUE(ShowInFolder(file, [&](const std::string& uri) { opened.push_back(uri); return true; },
                             [&](bool fm) { ++answers; byFileManager = fm; }));
    // Pump would give up after two seconds; here the bus has to start a process first, so the wait
    // may last ten.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (answers == 0 && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(bus.Context(), FALSE)) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(byFileManager);
    EXPECT_TRUE(opened.empty());
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // The whole text is compared, so a second request written to the file would fail the test as
    // well.
    EXPECT_EQ(testing::ReadText(shown), "ready\n" + std::string(uri) + "\n");
    g_free(uri);
}

}  // namespace
}  // namespace velmora
