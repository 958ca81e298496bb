/*
 * The overridden page handlers pass their own name and arguments to one of three private
 * templates, and none of them calls the base class, so the real work behind a handler is not done.
 * One template writes the log line; the other two go through it first and then supply a fixed
 * return value, so the log holds calls in the order they arrived. Nothing here empties that log or
 * guards it with a lock, so a test clears it itself between steps and must not read it while
 * another thread is calling handlers.
 */
#pragma once
// A main window whose page handlers only record their calls, for tests of
// what routes to them (the script object, the bridge, the popup menu).
// Each call adds "Name(arg,arg,...)" to `calls`, numbers in decimal.  Text
// handlers answer "Name answer"; number handlers answer `number`.
#include <string>
#include <vector>

#include "app/velmora_dlg.h"

namespace velmora::testing {

// Base functions that are not overridden here still run their real code and leave no entry. Each
// handler is marked `override`, so a changed signature in the base stops the build instead of
// letting calls slip past the recorder.
class RecordingDlg : public CVelmoraDlg {
public:
    using CVelmoraDlg::CVelmoraDlg;

    std::vector<std::string> calls;
    // One value shared by all the int handlers, IsDTE included, and read anew at each call, so a
    // test can change it between two calls.
    int number = 1;

    int IsDTE() override { return Number("IsDTE"); }
    void CloseWindow() override { Record("CloseWindow"); }
    std::string ShowModalDialog(const std::string& title, const std::string& page, const std::string& argument,
                                int left, int top, int width, int height) override {
        return Text("ShowModalDialog", title, page, argument, left, top, width, height);
    }
    std::string GetTEPhone() override { return Text("GetTEPhone"); }
    void SetTEPhone(const std::string& v) override { Record("SetTEPhone", v); }
    std::string GetTENetwork() override { return Text("GetTENetwork"); }
    void SetTENetwork(const std::string& v) override { Record("SetTENetwork", v); }
    std::string GetTEAid() override { return Text("GetTEAid"); }
    void SetTEAid(const std::string& v) override { Record("SetTEAid", v); }
    std::string GetTENVCheck() override { return Text("GetTENVCheck"); }
    void SetTENVCheck(const std::string& v) override { Record("SetTENVCheck", v); }
    std::string GetTETips() override { return Text("GetTETips"); }
    void SetTETips(const std::string& v) override { Record("SetTETips", v); }
    void SetTEInstDir(const std::string& v) override { Record("SetTEInstDir", v); }
    std::string GetVersion() override { return Text("GetVersion"); }
    std::string GetDialogArgument() override { return Text("GetDialogArgument"); }
    void SetDialogRetValue(const std::string& v) override { Record("SetDialogRetValue", v); }
    void ShowAboutBox() override { Record("ShowAboutBox"); }
    void ShowContact() override { Record("ShowContact"); }
    std::string ShowCompatibility() override { return Text("ShowCompatibility"); }
    void ShowUsage() override { Record("ShowUsage"); }
    void ShowTipOfTheDay() override { Record("ShowTipOfTheDay"); }
    void NavigateURL(const std::string& where) override { Record("NavigateURL", where); }
    int MessageBox(const std::string& text, int style) override { return Number("MessageBox", text, style); }
    int MakeHttpRequest(const std::string& url) override { return Number("MakeHttpRequest", url); }
    int TranscodeMedia(const std::string& src, const std::string& mp3, const std::string& wav) override {
        return Number("TranscodeMedia", src, mp3, wav);
    }
    int BuildWaveforms(const std::string& wav) override { return Number("BuildWaveforms", wav); }
    int MakeRingtone(const std::string& src, const std::string& out, int start, int end, int fadeIn,
                     int fadeOut) override {
        return Number("MakeRingtone", src, out, start, end, fadeIn, fadeOut);
    }
    std::string SelectMediaFile() override { return Text("SelectMediaFile"); }
    int UploadRingtone(const std::string& file, const std::string& sid) override {
        return Number("UploadRingtone", file, sid);
    }
    int GrabAudioDataFromCD(const std::string& drive, const std::string& track, const std::string& wav) override {
        return Number("GrabAudioDataFromCD", drive, track, wav);
    }
    std::string GetDrivesInfo() override { return Text("GetDrivesInfo"); }
    std::string GetTracksInfo(int drive) override { return Text("GetTracksInfo", drive); }
    int BreakAsyncOperation() override { return Number("BreakAsyncOperation"); }
    int NormalizeAudio(const std::string& mp3) override { return Number("NormalizeAudio", mp3); }
    // The two positions are text here but ints in DecodeStretch. Text is logged as it came, so
    // "010" stays 010, while the int 10 gives 10.
    std::string GetPeaks(const std::string& wav, const std::string& startCs, const std::string& endCs,
                         int columns) override {
        return Text("GetPeaks", wav, startCs, endCs, columns);
    }
    std::string GetFailureInfo(const std::string& job) override { return Text("GetFailureInfo", job); }
    std::string StartSharing(const std::string& path) override { return Text("StartSharing", path); }
    void StopSharing() override { Record("StopSharing"); }
    int ShowInFolder(const std::string& path) override { return Number("ShowInFolder", path); }
    int DecodeStretch(const std::string& src, const std::string& wav, int startCs, int endCs) override {
        return Number("DecodeStretch", src, wav, startCs, endCs);
    }
    std::string GetStreamInfo(const std::string& wav) override { return Text("GetStreamInfo", wav); }
    std::string GetWaveformImage(const std::string& wav, int zoom) override {
        return Text("GetWaveformImage", wav, zoom);
    }

private:
    // The argument's type picks the overload. Text is not quoted or escaped, so SetTEPhone("a,b")
    // logs SetTEPhone(a,b), which looks like two arguments.
    static std::string Piece(const std::string& text) { return text; }
    static std::string Piece(int n) { return std::to_string(n); }

    template <typename... A>
    void Record(const char* name, const A&... args) {
        std::string line = std::string(name) + "(";
        // Starts empty so that no comma precedes the first argument; the fold below runs left to
        // right and sets it to a comma after each one. MessageBox("hi", 4) grows from
        // "MessageBox(" to "MessageBox(hi" to "MessageBox(hi,4" before the closing bracket. With
        // no arguments the fold expands to nothing and the variable goes unread, hence the
        // attribute.
        [[maybe_unused]] const char* sep = "";
        ((line += sep, line += Piece(args), sep = ","), ...);
        calls.push_back(line + ")");
    }
    // The answer depends on the name alone, so a test that cares about the arguments has to look
    // in `calls`.
    template <typename... A>
    std::string Text(const char* name, const A&... args) {
        Record(name, args...);
        return std::string(name) + " answer";
    }
    template <typename... A>
    int Number(const char* name, const A&... args) {
        Record(name, args...);
        return number;
    }
};

}  // namespace velmora::testing
