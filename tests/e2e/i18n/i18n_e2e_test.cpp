// The pages in another language, the real program under a private Xvfb.
// In German, French and the pseudo-translations (every text accented and
// longer, and the same written right to left) every screen of the start
// page and every page dialog shows no text cut off, in the page's
// direction, and no English text where every text is pseudo-translated; so
// do the help window's pages; in German a song goes the whole road to a
// ringtone with the pages and GTK's song chooser in German.  Pictures of each go to
// artifacts/.
#include <gtest/gtest.h>
#include <libintl.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <set>

#include "tests/e2e/desktop.h"
#include "tests/e2e/part_controls.h"

namespace velmora::e2e {
namespace {

const fs::path kProgramDir = I18N_PROGRAM_DIR;
const fs::path kPages = I18N_TEST_PAGES;
const fs::path kArtifacts = I18N_ARTIFACTS;

const char* const kChooserTitle = "Select audio file to use on mobile phone as ringtone";

// A text of the program's catalog in `language`, as the program finds it.
std::string Translated(const char* language, const char* text) {
    setenv("LANGUAGE", language, 1);
    // A change of locale makes gettext forget what it found in the last
    // language asked for.
    std::setlocale(LC_MESSAGES, "C");
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    bindtextdomain("velmora", (kProgramDir / "locale").c_str());
    bind_textdomain_codeset("velmora", "UTF-8");
    std::string out = dgettext("velmora", text);
    unsetenv("LANGUAGE");
    return out;
}

const char* const kRealPages[] = {"selectSong.html", "aboutBox.html", "helpCompatibility.html",
                                  "helpContact.html", "helpUsage.html", "tipOfTheDay.html"};

class PagesInLanguage : public DesktopSuite {
protected:
    void SetUp() override {
        m_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_root = fs::temp_directory_path() / ("velmora-i18n-" + std::to_string(getpid()) + "-" + m_name);
        fs::remove_all(m_root);
        WriteText(m_root / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips", "no");
        m_desktop = std::make_unique<Desktop>(s_x->Display());
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "--- program output ---\n%s\n", m_run.Log().c_str());
        m_run.Stop();
        fs::remove_all(m_root);
    }

    // A private program folder: the built program with its catalogs, and
    // every real page with the probe added.
    fs::path ProgramWithProbe() {
        const fs::path prog = m_root / "prog";
        CopyProgram(kProgramDir, kProgramDir / "res/selectSong.html", prog);
        for (const char* sub : {"js", "css", "img"})
            fs::copy(kProgramDir / "res" / sub, prog / "res" / sub, fs::copy_options::recursive);
        fs::copy(kProgramDir / "locale", prog / "locale", fs::copy_options::recursive);
        fs::copy_file(kPages / "text_probe.js", prog / "res/text_probe.js");
        for (const char* page : kRealPages) {
            std::string text = ReadText(kProgramDir / "res" / page);
            const auto end = text.rfind("</body>");
            EXPECT_NE(end, std::string::npos) << page;
            text.insert(end, "<script src=\"text_probe.js\"></script>\n");
            fs::remove(prog / "res" / page);
            WriteText(prog / "res" / page, text);
        }
        return prog;
    }

    bool Start(const fs::path& prog, const std::vector<std::string>& language) {
        if (!s_x->Revive()) return false;
        std::vector<std::string> env = ProgramEnv(s_x->Display(), m_root);
        env.push_back("XDG_CACHE_HOME=" + (m_root / "cache").string());
        env.insert(env.end(), language.begin(), language.end());
        return m_run.Start(prog / "velmora", {}, env, m_root / "out.txt");
    }

    // The probe's next report: it writes each into the phone setting, and
    // the program traces the write.  "" when none came within `limit`.
    std::string NextReport(std::chrono::milliseconds limit) {
        if (m_run.WaitForLine("REG_TRACE:\twriting current value of key \"TEPhone\"", limit).empty()) return {};
        return ReadText(m_root / "cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TEPhone");
    }

    std::string m_name;
    fs::path m_root;
    std::unique_ptr<Desktop> m_desktop;
    ProgramRun m_run;
};

struct Language {
    const char* language;  // gettext's name
    const char* pageLanguage;  // the page's lang
    const char* direction;
    bool pseudo;  // every text shows as pseudo-translated
};
void PrintTo(const Language& p, std::ostream* os) { *os << p.language; }

class EveryScreen : public PagesInLanguage, public ::testing::WithParamInterface<Language> {};

// Every screen and dialog in the language: nothing cut off, in the page's
// direction; in a pseudo-translation no English left either.
TEST_P(EveryScreen, CutsNothingAndLeavesNoEnglish) {
    const Language& pseudo = GetParam();
    ASSERT_TRUE(fs::exists(kProgramDir / "locale" / pseudo.language / "LC_MESSAGES/velmora.mo"));
    const fs::path prog = ProgramWithProbe();
    ASSERT_TRUE(Start(prog, {std::string("LANGUAGE=") + pseudo.language, "LANG=C.UTF-8"}));

    const std::set<std::string> screens{"scr-choose", "scr-cd", "scr-busy", "scr-segment", "scr-done"};
    const std::set<std::string> dialogs{"aboutBox.html", "helpCompatibility.html", "helpContact.html",
                                        "helpUsage.html", "tipOfTheDay.html"};
    std::set<std::string> seen;
    while (true) {
        const std::string line = NextReport(60s);
        ASSERT_FALSE(line.empty()) << "the probe stopped; seen " << seen.size();
        if (line.rfind("VELMORA-I18N-DONE", 0) == 0) break;
        if (line.rfind("VELMORA-I18N-OPEN", 0) == 0) continue;
        const auto at = line.find("\"where\":\"") + 9;
        const std::string where = line.substr(at, line.find('"', at) - at);
        seen.insert(where);
        std::this_thread::sleep_for(800ms);  // the report comes before the web process has painted
        m_desktop->Screenshot(kArtifacts / (std::string(pseudo.language) + "-" + where + ".png"));
        EXPECT_NE(line.find(std::string("\"lang\":\"") + pseudo.pageLanguage + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("\"dir\":\"") + pseudo.direction + "\""), std::string::npos) << line;
        if (pseudo.pseudo)
            EXPECT_NE(line.find("\"english\":[]"), std::string::npos) << "English left on " << where << ": " << line;
        EXPECT_NE(line.find("\"clipped\":[]"), std::string::npos) << "cut off on " << where << ": " << line;
    }
    for (const auto& s : screens) EXPECT_TRUE(seen.count(s)) << "screen not walked: " << s;
    for (const auto& d : dialogs) EXPECT_TRUE(seen.count(d)) << "dialog not walked: " << d;

    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryScreen,
                         ::testing::Values(Language{"en_XA", "en-XA", "ltr", true}, Language{"ar_XB", "ar-XB", "rtl", true},
                                           Language{"de", "de", "ltr", false}, Language{"fr", "fr", "ltr", false}),
                         [](const auto& info) { return std::string(info.param.language); });

// The help window in the language: F1 on the start page opens it titled
// in the language, and each of its pages, walked by a probe added to copies
// of them, shows no text cut off and, in the pseudo-translation, no English.
// A picture of each page goes to artifacts/.
struct HelpLanguage {
    const char* language;
    const char* pageLanguage;
    bool pseudo;
    const char* searchWord = nullptr;  // in one page's translation only
    const char* searchPage = nullptr;
    const char* searchTab = nullptr;  // the key of the search's tab
};
void PrintTo(const HelpLanguage& p, std::ostream* os) { *os << p.language; }

class HelpWindowIn : public PagesInLanguage, public ::testing::WithParamInterface<HelpLanguage> {
protected:
    // A private program folder with the real start page and copies of the
    // help pages with the probe added (no help.chm: F1 shows the help
    // window).
    fs::path ProgramWithHelpProbe() {
        const fs::path prog = m_root / "prog";
        CopyProgram(kProgramDir, kProgramDir / "res/selectSong.html", prog);
        for (const char* sub : {"js", "css", "img", "help"})
            fs::copy(kProgramDir / "res" / sub, prog / "res" / sub, fs::copy_options::recursive);
        fs::copy(kProgramDir / "locale", prog / "locale", fs::copy_options::recursive);
        fs::copy_file(kPages / "help_probe.js", prog / "res/help/help_probe.js");
        for (const auto& e : fs::directory_iterator(prog / "res/help")) {
            if (e.path().extension() != ".html") continue;
            std::string text = ReadText(e.path());
            const auto end = text.rfind("</body>");
            EXPECT_NE(end, std::string::npos) << e.path();
            text.insert(end, "<script src=\"help_probe.js\"></script>\n");
            fs::remove(e.path());
            WriteText(e.path(), text);
        }
        return prog;
    }
};

TEST_P(HelpWindowIn, EveryPageTranslatedAndWhole) {
    const HelpLanguage& lang = GetParam();
    const std::string title = Translated(lang.language, "Velmora Help");
    const std::string choose = Translated(lang.language, "Turn your music into a ringtone");
    ASSERT_NE(title, "Velmora Help") << "not in the catalog";
    const fs::path prog = ProgramWithHelpProbe();
    ASSERT_TRUE(Start(prog, {std::string("LANGUAGE=") + lang.language, "LANG=C.UTF-8"}));
    const WindowBox main = m_desktop->WaitForWindow("^Velmora$", 30s);
    ASSERT_TRUE(main.Found());
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - " + choose, 60s).empty()) << "start page not translated";
    m_desktop->Focus(main);
    std::this_thread::sleep_for(500ms);
    m_desktop->Key("F1");
    const WindowBox help = m_desktop->WaitForWindow("^" + title + "$", 20s);
    ASSERT_TRUE(help.Found()) << "no help window titled " << title;

    std::set<std::string> seen;
    while (true) {
        const std::string line = m_run.WaitForLine("SHELL: help title VELMORA-HELP", 60s);
        ASSERT_FALSE(line.empty()) << "the probe stopped; seen " << seen.size();
        if (line.find("VELMORA-HELP-DONE") != std::string::npos) break;
        const auto at = line.find("\"page\":\"") + 8;
        const std::string page = line.substr(at, line.find('"', at) - at);
        seen.insert(page);
        std::this_thread::sleep_for(600ms);
        m_desktop->Screenshot(kArtifacts / (std::string(lang.language) + "-help-" + page + ".png"));
        EXPECT_NE(line.find(std::string("\"lang\":\"") + lang.pageLanguage + "\""), std::string::npos) << line;
        if (lang.pseudo)
            EXPECT_NE(line.find("\"english\":[]"), std::string::npos) << "English left on " << page << ": " << line;
        EXPECT_NE(line.find("\"clipped\":[]"), std::string::npos) << "cut off on " << page << ": " << line;
    }
    EXPECT_EQ(seen.size(), 10u) << "help pages walked";
    std::this_thread::sleep_for(500ms);
    m_desktop->Screenshot(kArtifacts / (std::string(lang.language) + "-help-window.png"));

    // The search finds a page by a word its translation alone has, and the
    // first page found opens with Enter.
    if (lang.searchWord) {
        m_desktop->Focus(help);
        m_desktop->Keys({lang.searchTab});
        std::this_thread::sleep_for(300ms);
        m_desktop->Keys({"Tab"});
        m_desktop->Type(lang.searchWord);
        std::this_thread::sleep_for(800ms);
        m_desktop->Screenshot(kArtifacts / (std::string(lang.language) + "-help-search.png"));
        m_desktop->Keys({"Return"});
        const std::string loaded = m_run.WaitForLine("SHELL: help loaded ", 20s);
        EXPECT_NE(loaded.find("/res/help/" + std::string(lang.searchPage)), std::string::npos)
            << "searched for " << lang.searchWord << ": " << loaded;
    }

    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpWindowIn,
                         ::testing::Values(HelpLanguage{"en_XA", "en-XA", true},
                                           HelpLanguage{"de", "de", false, "ABTASTWERTE", "part.html", "alt+s"}),
                         [](const auto& info) { return std::string(info.param.language); });

// The whole road in German, from the keyboard: the start page, GTK's song
// chooser (its own texts and ours), the part screen and the ringtone made.
TEST_F(PagesInLanguage, GermanRoadToARingtoneWithGermanPagesAndChooser) {
    ASSERT_TRUE(fs::exists(kProgramDir / "locale/de/LC_MESSAGES/velmora.mo")) << "no German catalog";
    const std::string choose = Translated("de", "Turn your music into a ringtone");
    const std::string part = Translated("de", "Choose the part for your ringtone");
    const std::string ready = Translated("de", "Your ringtone is ready");
    const std::string chooser = Translated("de", kChooserTitle);
    for (const auto& [english, german] : {std::pair<std::string, std::string>{"Turn your music into a ringtone", choose},
                                          {"Choose the part for your ringtone", part},
                                          {"Your ringtone is ready", ready},
                                          {kChooserTitle, chooser}})
        ASSERT_NE(german, english) << "not in the German catalog";

    const fs::path songs = m_root / "Lieder";
    const fs::path song = songs / "Grüße.mp3";
    fs::create_directories(songs);
    ASSERT_TRUE(MakeSong("aevalsrc='0.2*sin(2*PI*440*t)':s=44100:d=12", song, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const fs::path shots = kArtifacts / "german";
    ASSERT_TRUE(Start(kProgramDir, {"LANGUAGE=de", "LANG=C.UTF-8"}));
    const WindowBox main = m_desktop->WaitForWindow("^Velmora$", 30s);
    ASSERT_TRUE(main.Found());
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - " + choose, 60s, true).empty()) << "start page not in German";
    std::this_thread::sleep_for(800ms);
    m_desktop->Screenshot(shots / "1-start.png");

    m_desktop->Focus(main);
    m_desktop->Keys({"Return"});  // "Choose a song…" has the focus
    const WindowBox box = m_desktop->WaitForWindow(chooser, 15s);
    ASSERT_TRUE(box.Found()) << "no song chooser titled in German";
    m_desktop->Focus(box);
    std::this_thread::sleep_for(800ms);  // the chooser fills its views first
    fs::create_directories(shots);
    e2e::Run({"import", "-window", box.id, (shots / "2-chooser.png").string()}, m_desktop->Env());
    m_desktop->Keys({"ctrl+l"});
    m_desktop->Type(song.string());
    std::this_thread::sleep_for(300ms);
    m_desktop->Keys({"Return"});
    ASSERT_TRUE(m_desktop->WaitUntilGone(chooser, 10s));
    m_desktop->Focus(main);

    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - " + part, 60s, true).empty()) << "no part screen in German";
    std::this_thread::sleep_for(800ms);
    m_desktop->Screenshot(shots / "3-part.png");
    m_desktop->Key("Tab", kMake);  // from the start handle to "Make ringtone"
    m_desktop->Keys({"Return"});
    ASSERT_FALSE(m_run.WaitForLine("SHELL: title Velmora - " + ready, 60s, true).empty()) << "no ringtone";
    std::this_thread::sleep_for(800ms);
    m_desktop->Screenshot(shots / "4-ready.png");

    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(songs))
        if (e.path() != song) made.push_back(e.path());
    ASSERT_EQ(made.size(), 1u) << "one ringtone beside the song";
    EXPECT_EQ(CodecName(made[0]), "mp3");
    EXPECT_NEAR(Duration(made[0]), 12.0, 0.1);

    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.WaitExit(20s), 0);
}

}  // namespace
}  // namespace velmora::e2e
