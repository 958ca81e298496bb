#pragma once
// One web view in a window under the tests' private X server: the start
// page as the build installs it, with a script injected before the page's
// own.  The injected script stands in for the program's window.external and
// reports through the "pageTest" message handler:
//   "images\n<path>\n<path>…"  pictures the test writes, then it calls
//                              PageTest.imagesReady()
//   anything else               the report that ends the load
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/desktop.h"

namespace velmora::pages {

namespace fs = std::filesystem;

// The start page as the build installs it; VELMORA_TEST_PAGES names another
// program folder to take it from (a copy of the pages of another version).
inline fs::path StartPage() {
    const char* other = std::getenv("VELMORA_TEST_PAGES");
    return fs::path(other && *other ? other : PAGES_PROGRAM_DIR) / "res" / "selectSong.html";
}
inline const fs::path kStartPage = StartPage();
// Where the pages' tests put the person's Ringtones folder.
constexpr const char* kRingtones = "/home/person/Music/Ringtones";

// A waveform picture: a 1 x 1 image, decoded by its content.
inline const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
    0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0x60, 0xf8,
    0x0f, 0x00, 0x01, 0x04, 0x01, 0x00, 0x5f, 0xe5, 0xc3, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

inline void WritePicture(const fs::path& path) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPicture), sizeof kPicture);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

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
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Loads the start page with `script` injected, its working folder
    // `work`; the report, or empty when the page did not report within
    // `limit` seconds.
    std::string Run(const std::string& script, const fs::path& work, int limit = 60) {
        m_work = work;
        m_report.clear();
        webkit_user_content_manager_remove_all_scripts(m_content);
        WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, s);
        webkit_user_script_unref(s);

        gchar* page = g_filename_to_uri(kStartPage.c_str(), nullptr, nullptr);
        gchar* tmp = g_uri_escape_string((work.string() + "/").c_str(), nullptr, FALSE);
        gchar* ringtones = g_uri_escape_string(kRingtones, nullptr, FALSE);
        const std::string uri = std::string(page) + "?tmp=" + tmp + "&ringtones=" + ringtones;
        g_free(page);
        g_free(tmp);
        g_free(ringtones);
        webkit_web_view_load_uri(m_view, uri.c_str());

        const gint64 until = g_get_monotonic_time() + gint64(limit) * G_USEC_PER_SEC;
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

    // The pictures a stand-in waveform job "drew": each inside the working
    // folder, where the page names them.
    void WritePictures(const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
            const fs::path path(p);
            if (path.parent_path() != m_work) {
                ADD_FAILURE() << "a picture outside the working folder: " << p;
                continue;
            }
            WritePicture(path);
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

// The private X server and the one page host of a test program.
class PageSuite : public ::testing::Test {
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

    static inline velmora::e2e::XServer* s_x = nullptr;
    static inline PageHost* s_host = nullptr;
};

}  // namespace velmora::pages
