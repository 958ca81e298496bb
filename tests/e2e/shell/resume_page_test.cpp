// The start page's record of the person's work (res/js/resume.js) in the
// real browser engine: the page as the build installs it, opened with a
// record in its address as the program opens it once the page's web
// process has ended, a scripted window.external in place of the program
// (the pages' harness, tests/pages/harness.js), one row of
// pages/resume_tables.js per load of the page.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/support/temp_dir.h"

namespace velmora::e2e {
namespace {

const fs::path kStartPage = kProgramDir / "res/selectSong.html";
const fs::path kHarness = fs::path(VELMORA_SOURCE_DIR) / "tests/pages/harness.js";
const fs::path kTables = kPages / "resume_tables.js";

// A waveform picture the harness's waveform job "drew": a 1 x 1 PNG.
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

// One web view for the whole suite; each row is a load of the start page
// with the row's script injected before the page's own.
class Host {
public:
    Host() {
        m_content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(m_content, "pageTest");
        g_signal_connect(m_content, "script-message-received::pageTest", G_CALLBACK(OnMessage), this);
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(m_content));
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 1000, 760);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
    }
    ~Host() { gtk_widget_destroy(m_window); }

    std::string Run(const std::string& script, const fs::path& work) {
        m_work = work;
        m_report.clear();
        webkit_user_content_manager_remove_all_scripts(m_content);
        WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, s);
        webkit_user_script_unref(s);
        gchar* page = g_filename_to_uri(kStartPage.c_str(), nullptr, nullptr);
        gchar* tmp = g_uri_escape_string((work.string() + "/").c_str(), nullptr, FALSE);
        const std::string uri = std::string(page) + "?tmp=" + tmp + "&ringtones=%2Fhome%2Fperson%2FMusic%2FRingtones";
        g_free(page);
        g_free(tmp);
        webkit_web_view_load_uri(m_view, uri.c_str());
        const gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (m_report.empty() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
        return m_report;
    }

private:
    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<Host*>(data);
        gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        const std::string message = text ? text : "";
        g_free(text);
        const auto lines = Lines(message);
        if (lines.empty() || lines[0] != "images") {
            self->m_report = message;
            return;
        }
        for (size_t i = 1; i < lines.size(); ++i) {
            if (fs::path(lines[i]).parent_path() != self->m_work) {
                ADD_FAILURE() << "a picture outside the working folder: " << lines[i];
                continue;
            }
            std::ofstream(lines[i], std::ios::binary).write(reinterpret_cast<const char*>(kPicture), sizeof kPicture);
        }
        webkit_web_view_evaluate_javascript(self->m_view, "PageTest.imagesReady()", -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
    fs::path m_work;
    std::string m_report;
};

class ResumePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_x = new XServer;
        ASSERT_TRUE(s_x->Start()) << "Xvfb did not start";
        setenv("DISPLAY", s_x->Display().c_str(), 1);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK could not open " << s_x->Display();
        s_host = new Host;
    }
    static void TearDownTestSuite() {
        delete s_host;
        s_host = nullptr;
        delete s_x;
        s_x = nullptr;
    }
    static inline XServer* s_x = nullptr;
    static inline Host* s_host = nullptr;
};

// Offered, gone on with (from the working WAV, or read again), the ringtone
// cut as chosen; the record kept as the person goes and dropped with a song
// refused; and every record with a field wrong dropped whole.
TEST_F(ResumePage, RecordKeptOfferedAndChecked) {
    ASSERT_TRUE(fs::exists(kStartPage)) << kStartPage << " is not built";
    const std::string scripts = ReadText(kTables) + "\n" + ReadText(kHarness);
    int count = 1;
    for (int row = 0; row < count; ++row) {
        velmora::testing::TempDir work("resume-page");
        const auto lines = Lines(s_host->Run(
            "window.PAGE_RUN = {table: 'resume', row: " + std::to_string(row) + "};\n" + scripts, work.path()));
        ASSERT_GE(lines.size(), 3u) << "row " << row << ": the page did not report";
        ASSERT_EQ(lines[0], "row");
        count = std::atoi(lines[1].c_str());
        std::string details;
        for (size_t i = 3; i < lines.size(); ++i) details += "\n  " + lines[i];
        EXPECT_EQ(lines[2].rfind("PASS ", 0), 0u) << "row " << row << ": " << lines[2] << details;
    }
}

}  // namespace
}  // namespace velmora::e2e
