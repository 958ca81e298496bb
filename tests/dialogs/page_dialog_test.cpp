// Page dialogs without a display: the record a dialog opens with, the value
// its page hands back through the script object, one dialog at a time, the
// built-in pages and the menu commands that open them, the tip of the day
// and the help file.
#include <gtest/gtest.h>

#include <cstdint>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/dispatch/external_dispatch.h"
#include "app/gtk/popup_menu.h"
#include "app/velmora_app.h"
#include "app/velmora_dlg.h"
#include "tests/support/dispatch_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class PageDialogTest : public testing::DispatchFixture<> {
protected:
    void SetUp() override {
        fs::create_directories(prog_ / "res");
        DispatchFixture::SetUp();
        dlg_->SetApp(&app_);
        dlg_->m_frameExtraWidth = 9;
        dlg_->m_frameExtraHeight = 37;
    }
    std::string ProgramFolder() const override { return prog_.string(); }

    // A call from page script through the script object, as the bridge makes it.
    Variant Call(const std::string& name, std::vector<Variant> scriptArgs = {}) {
        return testing::CallDteMethod(*disp_, name, std::move(scriptArgs));
    }
    Variant ShowModalDialogFromPage(const std::string& title, const std::string& page, const std::string& arg,
                                    int left, int top, int width, int height) {
        return Call("DTE_ShowModalDialog", {Variant::Bstr(title), Variant::Bstr(page), Variant::Bstr(arg),
                                             Variant::I4(left), Variant::I4(top), Variant::I4(width),
                                             Variant::I4(height)});
    }

    testing::TempDir dir_{"velmora-dialogs"};
    // A program folder whose name needs escaping in an address.
    fs::path prog_ = dir_.path() / "Program Files #2";
    CVelmoraApp app_;
};

TEST_F(PageDialogTest, RecordIsFilledFromTheArgumentsAndTheFrameAllowance) {
    struct {
        int extraW, extraH, left, top, width, height;
        int nWidth, nHeight, nLeft, nTop;
    } cases[] = {
        {9, 37, 100, 100, 500, 300, 509, 337, 96, 82},   // odd allowances: halves rounded down
        {8, 40, 0, 0, 1, 1, 9, 41, -4, -20},             // the position may fall off the screen
        {0, 0, -50, 7, 0, 0, 0, 0, -50, 7},
        // Page numbers at the ends of the range saturate instead of overflowing.
        {9, 37, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
        {9, 37, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN + 9, INT32_MIN + 37, INT32_MAX - 4,
         INT32_MAX - 18},
    };
    for (const auto& c : cases) {
        dlg_->m_frameExtraWidth = c.extraW;
        dlg_->m_frameExtraHeight = c.extraH;
        bool flagWhileOpen = false;
        host_.whilePageDialogOpen = [&](PageDialogInfo&) { flagWhileOpen = app_.m_bPageDialogOpen != 0; };
        host_.pageDialogs.clear();
        dlg_->ShowModalDialog("Title", "/p/page.html", "the argument", c.left, c.top, c.width, c.height);
        ASSERT_EQ(host_.pageDialogs.size(), 1u);
        const PageDialogInfo& r = host_.pageDialogs[0];
        EXPECT_EQ(r.strTitle, "  Title");
        EXPECT_EQ(r.strPage, "/p/page.html");
        EXPECT_EQ(r.strValue, "the argument");
        EXPECT_EQ(r.nWidth, c.nWidth);
        EXPECT_EQ(r.nHeight, c.nHeight);
        EXPECT_EQ(r.nLeft, c.nLeft);
        EXPECT_EQ(r.nTop, c.nTop);
        EXPECT_TRUE(flagWhileOpen);
        EXPECT_EQ(app_.m_bPageDialogOpen, 0);
        EXPECT_EQ(dlg_->m_pageDialog.pDialog, nullptr);
    }
}

// The dialog's page talks to the opener through the same script object.
TEST_F(PageDialogTest, TheOpenerReceivesTheLastValueThePageStored) {
    struct {
        const char* name;
        std::vector<std::string> stored;  // DTE_SetDialogRetValue calls, in order
        std::string expected;
    } cases[] = {
        {"nothing stored: the argument comes back", {}, "arg \xc3\xa9"},
        {"two stores: the second wins", {"first", "second"}, "second"},
        {"an empty text is a value too", {"x", ""}, ""},
    };
    for (const auto& c : cases) {
        std::string seenArg, seenAfterSet;
        host_.whilePageDialogOpen = [&](PageDialogInfo&) {
            seenArg = Call("DTE_GetDialogArgument").bstrVal;
            for (const auto& v : c.stored) Call("DTE_SetDialogRetValue", {Variant::Bstr(v)});
            seenAfterSet = Call("DTE_GetDialogArgument").bstrVal;
            host_.active = ActiveWindow::PageDialog;
            Call("DTE_CloseWindow");
            host_.active = ActiveWindow::Main;
        };
        host_.calls.clear();
        Variant r = ShowModalDialogFromPage("T", "/p.html", "arg \xc3\xa9", 100, 100, 500, 300);
        EXPECT_EQ(r, Variant::Bstr(c.expected)) << c.name;
        EXPECT_EQ(seenArg, "arg \xc3\xa9") << c.name;
        EXPECT_EQ(seenAfterSet, c.expected) << c.name;
        // DTE_CloseWindow ended the dialog, not the main window.
        EXPECT_EQ(host_.calls, (std::vector<std::string>{"RunPage:/p.html", "EndPage:1"})) << c.name;
        // The main page reads the value the last dialog left; the record is idle.
        EXPECT_EQ(Call("DTE_GetDialogArgument"), Variant::Bstr(c.expected)) << c.name;
        const PageDialogInfo& rec = dlg_->m_pageDialog;
        EXPECT_EQ(rec.pDialog, nullptr);
        EXPECT_EQ(rec.strPage, "");
        EXPECT_EQ(rec.strTitle, "  T");
        EXPECT_EQ(rec.nWidth + rec.nHeight + rec.nLeft + rec.nTop, 0);
        EXPECT_EQ(app_.m_bPageDialogOpen, 0);
    }
}

// A page dialog asked for while one is open (from its page, or from the
// main page, whose script keeps running) answers its argument at once and
// leaves the open dialog's record alone; once that dialog has ended, the
// next request opens normally.
TEST_F(PageDialogTest, OnlyOnePageDialogAtATime) {
    std::string nested, builtIn, afterClose, argInside;
    host_.whilePageDialogOpen = [&](PageDialogInfo&) {
        host_.whilePageDialogOpen = nullptr;
        Call("DTE_SetDialogRetValue", {Variant::Bstr("outer value")});
        nested = ShowModalDialogFromPage("Inner", "/inner.html", "inner arg", 1, 2, 3, 4).bstrVal;
        builtIn = Call("DTE_ShowCompatibility").bstrVal;
        Call("DTE_ShowAboutBox");
        argInside = Call("DTE_GetDialogArgument").bstrVal;
        // Closed, but still unwinding: a request now is refused too.
        host_.active = ActiveWindow::PageDialog;
        Call("DTE_CloseWindow");
        afterClose = ShowModalDialogFromPage("Late", "/late.html", "late arg", 1, 2, 3, 4).bstrVal;
        EXPECT_EQ(app_.m_bPageDialogOpen, 0);  // the refused request did not set it again
        host_.active = ActiveWindow::Main;
    };
    Variant outer = ShowModalDialogFromPage("Outer", "/outer.html", "outer arg", 100, 100, 500, 300);

    EXPECT_EQ(outer, Variant::Bstr("outer value"));
    EXPECT_EQ(nested, "inner arg");
    EXPECT_EQ(builtIn, "");
    EXPECT_EQ(argInside, "outer value");
    EXPECT_EQ(afterClose, "late arg");
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"RunPage:/outer.html", "EndPage:1"}));
    EXPECT_EQ(dlg_->m_pageDialog.strTitle, "  Outer");

    host_.calls.clear();
    EXPECT_EQ(ShowModalDialogFromPage("Next", "/next.html", "next arg", 1, 2, 3, 4), Variant::Bstr("next arg"));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"RunPage:/next.html"}));
}

TEST_F(PageDialogTest, BuiltInPagesAndTheMenuCommandsThatOpenThem) {
    const std::string res = prog_.string() + "/res/";
    struct {
        const char* how;  // a DTE name, or a menu command as "menu <id>"
        int command;
        std::string page, title;
        int width, height;
    } cases[] = {
        {"DTE_ShowAboutBox", 0, res + "aboutBox.html", "  About Velmora", 247, 245},
        {"DTE_ShowContact", 0, res + "helpContact.html", "  Velmora - FAQ and Contact us", 722, 520},
        {"DTE_ShowCompatibility", 0, res + "helpCompatibility.html", "  Velmora - Phone Compatibility Test", 700, 520},
        {"DTE_ShowUsage", 0, res + "helpUsage.html", "  Velmora - How to use the application", 700, 520},
        {"menu", kCmdAbout, res + "aboutBox.html", "  About Velmora", 247, 245},
        {"menu", kCmdFaqAndContact, res + "helpContact.html", "  Velmora - FAQ and Contact us", 722, 520},
        {"menu", kCmdPhoneCompatibility, res + "helpCompatibility.html", "  Velmora - Phone Compatibility Test", 700, 520},
        {"menu", kCmdHowToUse, res + "helpUsage.html", "  Velmora - How to use the application", 700, 520},
        {"menu", kCmdShowTipOfTheDay, res + "tipOfTheDay.html", "  Velmora - Tip of the day", 476, 284},
    };
    host_.whilePageDialogOpen = [&](PageDialogInfo&) {
        Call("DTE_SetDialogRetValue", {Variant::Bstr("Nokia 3310: yes")});
    };
    for (const auto& c : cases) {
        const std::string name = c.command ? "menu " + std::to_string(c.command) : c.how;
        host_.pageDialogs.clear();
        host_.calls.clear();
        Variant result;
        if (c.command)
            EXPECT_TRUE(RunMenuCommand(*dlg_, c.command)) << name;
        else
            result = Call(c.how);
        ASSERT_EQ(host_.pageDialogs.size(), 1u) << name;
        const PageDialogInfo& r = host_.pageDialogs[0];
        EXPECT_EQ(r.strPage, c.page) << name;
        EXPECT_EQ(r.strTitle, c.title) << name;
        EXPECT_EQ(r.strValue, "") << name;
        EXPECT_EQ(r.nWidth, c.width + 9) << name;
        EXPECT_EQ(r.nHeight, c.height + 37) << name;
        EXPECT_EQ(r.nLeft, 100 - 4) << name;
        EXPECT_EQ(r.nTop, 100 - 18) << name;
        // Only the compatibility test answers its page's value.
        if (!c.command) {
            EXPECT_EQ(result, std::string(c.how) == "DTE_ShowCompatibility" ? Variant::Bstr("Nokia 3310: yes")
                                                                           : Variant{})
                << name;
        }
    }
    // Go to Homepage opens the redirect address in the browser, no dialog.
    host_.calls.clear();
    {
        testing::ScopedEnv server("VELMORA_SERVER", "127.0.0.1:9");
        EXPECT_TRUE(RunMenuCommand(*dlg_, kCmdGoToHomepage));
    }
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"Open:http://127.0.0.1:9/redir.php?ver=300&aff=4&where=homepage"}));
}

TEST_F(PageDialogTest, TipOfTheDayAtTheFirstPaint) {
    struct {
        const char* tips;  // nullptr: never stored (a fresh store)
        bool shown;
    } cases[] = {{nullptr, true}, {"yes", true}, {"YeS", true}, {"no", false}, {"yes ", false}};
    for (const auto& c : cases) {
        if (c.tips) dlg_->SetTETips(c.tips);
        host_.calls.clear();
        dlg_->m_bFirstPaint = true;
        dlg_->FirstPaintTipCheck();
        dlg_->FirstPaintTipCheck();  // later paints do not ask again
        std::vector<std::string> expected;
        if (c.shown) expected.push_back("RunPage:" + prog_.string() + "/res/tipOfTheDay.html");
        EXPECT_EQ(host_.calls, expected) << (c.tips ? c.tips : "(fresh)");
    }
}

TEST_F(PageDialogTest, HelpFileBesideTheProgram) {
    const std::string box = "MessageBox:Could not find the Help file.:0:Error";
    const std::string open = "Open:file://" + dir_.path().string() + "/Program%20Files%20%232/help.chm";

    // Missing, and no help pages either: the box, and nothing is asked to open it.
    const std::string noWindow = "HelpWindow:" + prog_.string() + "/res/help";
    dlg_->OpenHelpFile();
    EXPECT_EQ(host_.calls, (std::vector<std::string>{noWindow, box}));

    // A help file in res/ is not the help file; nor is a folder of that name.
    std::ofstream(prog_ / "res/help.chm") << "ITSF";
    fs::create_directories(prog_ / "help.chm");
    host_.calls.clear();
    dlg_->OpenHelpFile();
    EXPECT_EQ(host_.calls, (std::vector<std::string>{noWindow, box}));
    fs::remove(prog_ / "help.chm");

    // Present: handed to the desktop's default handler as a file address.
    std::ofstream(prog_ / "help.chm") << "ITSF";
    host_.calls.clear();
    dlg_->OpenHelpFile();
    EXPECT_EQ(host_.calls, std::vector<std::string>{open});

    // Present but nothing on the desktop opens it: the help from its pages
    // in the program's own window, and the box only when there is none.
    const std::string window = "HelpWindow:" + prog_.string() + "/res/help";
    host_.openResult = false;
    host_.helpWindowResult = true;
    host_.calls.clear();
    dlg_->OpenHelpFile();
    EXPECT_EQ(host_.calls, (std::vector<std::string>{open, window}));
    host_.helpWindowResult = false;
    host_.calls.clear();
    dlg_->OpenHelpFile();
    EXPECT_EQ(host_.calls, (std::vector<std::string>{open, window, box}));
}

}  // namespace
}  // namespace velmora
