// The start page's modules as shipped (the program folder's res/, with the
// contract the build writes), run in WebKitGTK under a private X server
// with a scripted window.external instead of the program.  Each table of
// tables.js is a suite: every row is one fresh load of the page, whose
// injected harness answers the DTE_ calls from the row, presses what the
// row presses and reports the screen and the message the page ended on.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kStartPage = fs::path(PAGES_PROGRAM_DIR) / "res" / "selectSong.html";
const fs::path kHarness = fs::path(PAGES_TEST_DIR) / "harness.js";
const fs::path kTables = fs::path(PAGES_TEST_DIR) / "tables.js";
// Where the tables put the person's Ringtones folder.
constexpr const char* kRingtones = "/home/person/Music/Ringtones";

// A waveform picture: a 1 x 1 image, decoded by its content.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
    0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0x60, 0xf8,
    0x0f, 0x00, 0x01, 0x04, 0x01, 0x00, 0x5f, 0xe5, 0xc3, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One web view in a window, for the whole test program.
class PageHost {
public:
    PageHost() {
        m_content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(m_content, "pageTest");
        g_signal_connect(m_content, "script-message-received::pageTest", G_CALLBACK(OnMessage), this);
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(m_content));
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 1000, 760);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
    }
    ~PageHost() { gtk_widget_destroy(m_window); }

    // Loads the start page for row `row` of `table`; the report, or empty
    // when the page did not report within the time.
    std::string RunRow(const std::string& table, int row, const fs::path& work) {
        m_work = work;
        m_report.clear();
        const std::string source = "window.PAGE_RUN = {table: '" + table + "', row: " + std::to_string(row) + "};\n" +
                                   velmora::testing::ReadText(kTables) + "\n" + velmora::testing::ReadText(kHarness);
        webkit_user_content_manager_remove_all_scripts(m_content);
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
        webkit_user_script_unref(script);

        gchar* page = g_filename_to_uri(kStartPage.c_str(), nullptr, nullptr);
        gchar* tmp = g_uri_escape_string((work.string() + "/").c_str(), nullptr, FALSE);
        gchar* ringtones = g_uri_escape_string(kRingtones, nullptr, FALSE);
        const std::string uri = std::string(page) + "?tmp=" + tmp + "&ringtones=" + ringtones;
        g_free(page);
        g_free(tmp);
        g_free(ringtones);
        webkit_web_view_load_uri(m_view, uri.c_str());

        const gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (m_report.empty() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
        return m_report;
    }

private:
    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<PageHost*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        gchar* text = jsc_value_to_string(value);
        const std::string message = text ? text : "";
        g_free(text);
        const auto lines = Lines(message);
        if (!lines.empty() && lines[0] == "images") {
            self->WritePictures({lines.begin() + 1, lines.end()});
        } else {
            self->m_report = message;
        }
    }

    // The pictures the fake waveform job "drew": each inside the row's
    // working folder, where the page names them.
    void WritePictures(const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
            const fs::path path(p);
            if (path.parent_path() != m_work) {
                ADD_FAILURE() << "a picture outside the working folder: " << p;
                continue;
            }
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPicture), sizeof kPicture);
        }
        webkit_web_view_evaluate_javascript(m_view, "PageTest.imagesReady()", -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }

    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
    fs::path m_work;
    std::string m_report;
};

class PageEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_x = new velmora::e2e::XServer;
        ASSERT_TRUE(s_x->Start()) << "Xvfb did not start";
        setenv("DISPLAY", s_x->Display().c_str(), 1);
        // The web process draws without a GPU, as in the end-to-end runs.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK could not open " << s_x->Display();
        s_host = new PageHost;
    }
    static void TearDownTestSuite() {
        delete s_host;
        s_host = nullptr;
        delete s_x;
        s_x = nullptr;
    }

    // Every row of `table`, each its own load of the page with its own
    // working folder.
    void RunTable(const std::string& table) {
        ASSERT_TRUE(fs::exists(kStartPage)) << kStartPage << " is not built";
        int count = 1;
        for (int row = 0; row < count; ++row) {
            velmora::testing::TempDir work("page-engine");
            const auto lines = Lines(s_host->RunRow(table, row, work.path()));
            ASSERT_GE(lines.size(), 3u) << table << " row " << row << ": the page did not report";
            ASSERT_EQ(lines[0], "row");
            count = std::atoi(lines[1].c_str());
            std::string details;
            for (size_t i = 3; i < lines.size(); ++i) details += "\n  " + lines[i];
            EXPECT_EQ(lines[2].rfind("PASS ", 0), 0u) << table << " row " << row << ": " << lines[2] << details;
        }
        EXPECT_GT(count, 1) << table << " has no rows";
    }

    static inline velmora::e2e::XServer* s_x = nullptr;
    static inline PageHost* s_host = nullptr;
};

// Reading a song: the transcode and waveform jobs, their failures with
// their causes, Cancel, a song too short.
TEST_F(PageEngine, PrepareRoad) { RunTable("prepare"); }

// Making the ringtone: the next name, the Ringtones folder when the song's
// folder takes nothing, the faults no folder mends, the loudness passes.
TEST_F(PageEngine, RingtoneCutAndFallbacks) { RunTable("ringtone"); }

// A CD track: the listings' errors, every way the copy ends, the copy
// going on as a song.
TEST_F(PageEngine, CdRip) { RunTable("cd"); }

// Sending: the server's answer, its reason on failure, Cancel early and late.
TEST_F(PageEngine, Send) { RunTable("send"); }

// What the road keeps from screen to screen: the part, the fades, the song
// offered again or not, the loudness setting.
TEST_F(PageEngine, RoadKeepsWhatWasChosen) { RunTable("road"); }

}  // namespace
