#pragma once
// A host that records what the state object asked of the window layer.
#include <functional>
#include <string>
#include <vector>

#include "app/host.h"
#include "app/velmora_dlg.h"

namespace velmora::testing {

class FakeHost : public IHost {
public:
    std::vector<std::string> calls;
    int messageBoxAnswer = 1;
    std::string selectAnswer;
    ActiveWindow active = ActiveWindow::Main;
    bool openResult = true;
    bool helpWindowResult = false;

    int MessageBox(const std::string& text, int style, const std::string& caption) override {
        calls.push_back("MessageBox:" + text + ":" + std::to_string(style) + ":" + caption);
        return messageBoxAnswer;
    }
    std::string SelectMediaFile() override {
        calls.push_back("SelectMediaFile");
        return selectAnswer;
    }
    bool OpenWithDefaultHandler(const std::string& uri) override {
        calls.push_back("Open:" + uri);
        return openResult;
    }
    bool ShowHelpWindow(const std::string& helpFolder) override {
        calls.push_back("HelpWindow:" + helpFolder);
        return helpWindowResult;
    }
    ActiveWindow GetActiveWindow() override { return active; }
    void EndMainWindow(int result) override { calls.push_back("EndMain:" + std::to_string(result)); }
    void EndPageDialog(PageDialogInfo&, int result) override {
        calls.push_back("EndPage:" + std::to_string(result));
    }
    void EndActiveDialog(int result) override { calls.push_back("EndActive:" + std::to_string(result)); }
    // What each page dialog was opened with, and what runs while it is open
    // (standing in for its page, e.g. calls through the script object).
    std::vector<PageDialogInfo> pageDialogs;
    std::function<void(PageDialogInfo&)> whilePageDialogOpen;

    // The stand-in dialog's end handle.
    struct StandInEnd : PageDialogEnd {
        void EndDialog(int) override {}
    } standInEnd;

    void RunPageDialog(PageDialogInfo& info, const std::function<void(PageDialogEnd*)>& running) override {
        calls.push_back("RunPage:" + info.strPage);
        // Like the real dialog: the record holds its end while it runs.
        running(&standInEnd);
        pageDialogs.push_back(info);
        // A copy: the stand-in may replace itself while it runs.
        if (auto run = whilePageDialogOpen) run(info);
    }
};

}  // namespace velmora::testing
