// The web-view host rules that need no display: the key filter, the
// message-box styles, the chooser's patterns and the popup menu.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/gtk/file_patterns.h"
#include "app/gtk/key_filter.h"
#include "app/gtk/message_box_style.h"
#include "app/gtk/popup_menu.h"
#include "app/velmora_dlg.h"
#include "tests/support/fake_host.h"
#include "tests/support/recording_dlg.h"

namespace velmora {
namespace {

KeyEvent Down(uint32_t k, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyEvent{true, k, ctrl, shift, alt};
}
KeyEvent Up(uint32_t k, bool ctrl = false) { return KeyEvent{false, k, ctrl, false, false}; }

TEST(KeyFilter, Table) {
    const KeyVerdict pass{false, false}, consume{true, false}, helpPass{false, true};
    struct {
        const char* what;
        KeyEvent key;
        KeyVerdict verdict;
    } cases[] = {
        // Copy, paste and delete reach the page.
        {"Ctrl+C", Down('c', true), pass},
        {"Ctrl+V", Down('v', true), pass},
        {"Ctrl+Shift+C", Down('C', true, true), pass},
        {"Ctrl+Shift+V", Down('V', true, true), pass},
        {"Delete", Down(keys::Delete), pass},
        {"keypad Delete", Down(keys::KP_Delete), pass},
        {"Ctrl+Delete", Down(keys::Delete, true), pass},
        // F1 opens the help file and is then an ordinary key.
        {"F1", Down(keys::F1), helpPass},
        {"Shift+F1", Down(keys::F1, false, true), helpPass},
        {"F1 released", Up(keys::F1), pass},
        // The browser's own commands are swallowed.
        {"F5", Down(keys::F5), consume},
        {"Ctrl+F5", Down(keys::F5, true), consume},
        {"Ctrl+R", Down('r', true), consume},
        {"Ctrl+O", Down('o', true), consume},
        {"Ctrl+P", Down('p', true), consume},
        {"Ctrl+N", Down('n', true), consume},
        {"Ctrl+Shift+N", Down('N', true, true), consume},
        {"Ctrl+A", Down('a', true), consume},
        {"Ctrl+X", Down('x', true), consume},
        {"Ctrl+Z", Down('z', true), consume},
        {"Ctrl+Y", Down('y', true), consume},
        {"Ctrl+F", Down('f', true), consume},
        {"Ctrl+S", Down('s', true), consume},
        {"Ctrl+W", Down('w', true), consume},
        {"Ctrl+L", Down('l', true), consume},
        {"Ctrl+plus", Down('+', true), consume},
        {"Ctrl+minus", Down('-', true), consume},
        {"Ctrl+0", Down('0', true), consume},
        {"Shift+Delete (cut)", Down(keys::Delete, false, true), consume},
        {"Ctrl+Insert (copy)", Down(keys::Insert, true), consume},
        {"Shift+Insert (paste)", Down(keys::Insert, false, true), consume},
        {"Alt+Left (back)", Down(keys::Left, false, false, true), consume},
        {"Alt+Right (forward)", Down(keys::Right, false, false, true), consume},
        {"Alt+Home", Down(keys::Home, false, false, true), consume},
        {"F3", Down(keys::F3), consume},
        {"F7 (caret browsing)", Down(keys::F7), consume},
        {"F11", Down(keys::F11), consume},
        {"F12", Down(keys::F12), consume},
        {"Back key", Down(keys::Back), consume},
        {"Reload key", Down(keys::Refresh), consume},
        // Ordinary typing and navigation reach the page.
        {"letter", Down('a'), pass},
        {"capital", Down('A', false, true), pass},
        {"digit", Down('7'), pass},
        {"space", Down(' '), pass},
        {"Return", Down(keys::Return), pass},
        {"Escape", Down(keys::Escape), pass},
        {"Tab", Down(keys::Tab), pass},
        {"BackSpace", Down(keys::BackSpace), pass},
        {"arrows", Down(keys::Left), pass},
        {"Shift+Right", Down(keys::Right, false, true), pass},
        {"Ctrl+Left", Down(keys::Left, true), pass},
        {"Home", Down(keys::Home), pass},
        {"Page Down", Down(keys::PageDown), pass},
        {"Alt+letter (access key)", Down('s', false, false, true), pass},
        {"Ctrl+Alt+O", Down('o', true, false, true), pass},
        {"non-Latin letter", Down(0x6c1), pass},
        // Releases of swallowed keys carry no command.
        {"F5 released", Up(keys::F5), pass},
        {"Ctrl+O released", Up('o', true), pass},
    };
    for (const auto& c : cases) EXPECT_EQ(FilterKey(c.key), c.verdict) << c.what;
}

TEST(MessageBoxStyle, ButtonsIconsDefaultsAndClosing) {
    struct {
        int style;
        std::vector<int> ids;
        MessageIcon icon;
        int defaultId;
        int closeId;
    } cases[] = {
        {0x0, {1}, MessageIcon::None, 1, 1},
        {0x1, {1, 2}, MessageIcon::None, 1, 2},
        {0x2, {3, 4, 5}, MessageIcon::None, 3, 0},
        {0x3, {6, 7, 2}, MessageIcon::None, 6, 2},
        {0x4, {6, 7}, MessageIcon::None, 6, 0},
        {0x5, {4, 2}, MessageIcon::None, 4, 2},
        {0x6, {2, 10, 11}, MessageIcon::None, 2, 2},
        {0x10, {1}, MessageIcon::Error, 1, 1},
        {0x24, {6, 7}, MessageIcon::Question, 6, 0},
        {0x31, {1, 2}, MessageIcon::Warning, 1, 2},
        {0x40, {1}, MessageIcon::Information, 1, 1},
        {0x50, {1}, MessageIcon::None, 1, 1},
        {0x104, {6, 7}, MessageIcon::None, 7, 0},       // second button
        {0x223, {6, 7, 2}, MessageIcon::Question, 2, 2}, // third button
        {0x204, {6, 7}, MessageIcon::None, 6, 0},       // no third: the first
        {0x301, {1, 2}, MessageIcon::None, 1, 2},       // no fourth: the first
        {0x4000, {1}, MessageIcon::None, 1, 1},         // the help bit adds nothing
    };
    for (const auto& c : cases) {
        MessageBoxLayout layout = DescribeMessageBox(c.style);
        ASSERT_TRUE(layout.valid) << c.style;
        std::vector<int> ids;
        for (const auto& b : layout.buttons) ids.push_back(b.id);
        EXPECT_EQ(ids, c.ids) << c.style;
        EXPECT_EQ(layout.icon, c.icon) << c.style;
        EXPECT_EQ(layout.defaultId, c.defaultId) << c.style;
        EXPECT_EQ(layout.closeId, c.closeId) << c.style;
    }
    for (int bad : {0x7, 0xF, 0x27}) EXPECT_FALSE(DescribeMessageBox(bad).valid) << bad;
}

TEST(FilePatterns, SplitAndIgnoreCase) {
    EXPECT_EQ(SplitPatterns("*.aac;*.m4a;*.mp4"), (std::vector<std::string>{"*.aac", "*.m4a", "*.mp4"}));
    EXPECT_EQ(SplitPatterns("*.mp3"), (std::vector<std::string>{"*.mp3"}));
    EXPECT_EQ(SplitPatterns(";;*.ogg;"), (std::vector<std::string>{"*.ogg"}));
    EXPECT_EQ(CaseInsensitivePattern("*.mp3"), "*.[mM][pP]3");
    EXPECT_EQ(CaseInsensitivePattern("*.WAV"), "*.[wW][aA][vV]");
    EXPECT_EQ(CaseInsensitivePattern("*.m4a"), "*.[mM]4[aA]");
}

TEST(PopupMenu, LabelsAndOrder) {
    ASSERT_EQ(std::size(kPopupMenu), 8u);
    EXPECT_EQ(MnemonicLabel(kPopupMenu[0].label), "_Go to Homepage");
    EXPECT_EQ(kPopupMenu[1].label, nullptr);
    EXPECT_EQ(kPopupMenu[6].label, nullptr);
    EXPECT_EQ(MnemonicLabel(kPopupMenu[7].label), "_About Velmora");
    EXPECT_EQ(MnemonicLabel("How to use the application"), "How to use the application");
    EXPECT_EQ(MnemonicLabel("a_b && c"), "a__b & c");
}

TEST(PopupMenu, CommandsReachTheirHandlers) {
    auto dir = std::filesystem::temp_directory_path() / ("velmora-menu-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    {
        testing::RecordingDlg dlg("/opt/velmora");
        std::vector<std::string> expected;
        for (const auto& e : kPopupMenu) {
            if (!e.label) continue;
            EXPECT_TRUE(RunMenuCommand(dlg, e.command)) << e.label;
        }
        EXPECT_EQ(dlg.calls, (std::vector<std::string>{"NavigateURL(homepage)", "ShowCompatibility()", "ShowUsage()",
                                                       "ShowContact()", "ShowTipOfTheDay()", "ShowAboutBox()"}));
        EXPECT_FALSE(RunMenuCommand(dlg, 16));
        EXPECT_FALSE(RunMenuCommand(dlg, 32774));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora
