// A random walk over the real program: real songs made by ffmpeg, the song
// chooser, real clicks and keys through xdotool under the tests' Xvfb, and
// ffmpeg, mp3gain and ondula doing the work.  A seed drives the steps a
// person takes; after every step the walk checks, from what the page tells
// (walk_probe.js, beside the page probe) and from the processes running,
// that the road is not stuck:
//   - the page rests on a screen within a while (a busy screen that stays
//     is a fault: the real tools end);
//   - Cancel ends within a second of the page's time;
//   - no message stays past the person's next action once it is old;
//   - no ffmpeg or ondula runs for a run the page does not show.
// A failing walk prints its seed and steps.
//
//   WALK_E2E_STEPS  steps (default 60)
//   WALK_E2E_SEED   the seed (default 1)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>

#include "tests/e2e/desktop.h"

namespace velmora::e2e {
namespace {

const char* const kChooserTitle = "Select audio file to use on mobile phone as ringtone";
const fs::path kWalkProbe = fs::path(VELMORA_SOURCE_DIR) / "tests/e2e/walk/walk_probe.js";

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// What the walk probe last told: {screen, run, busy, cancel, reading, sharing}.
struct Road {
    std::string screen, run, busy;
    bool cancel = false, reading = false, sharing = false;
    bool Found() const { return !screen.empty(); }
};

std::string Field(const std::string& json, const std::string& key) {
    const std::regex re("\"" + key + "\":(\"([^\"]*)\"|true|false|[0-9]+)");
    std::smatch m;
    if (!std::regex_search(json, m, re)) return "";
    return m[2].matched ? m[2].str() : m[1].str();
}

std::string UriDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The news of the walk probe's reports of `kind` ("walk-state" or
// "walk-fault"), in the order the page sent them.
std::vector<std::string> WalkNews(const std::vector<PageState>& states, const std::string& kind) {
    std::vector<std::pair<int, std::string>> news;
    for (const PageState& s : states)
        if (s.page.rfind(kind + "|", 0) == 0) news.emplace_back(s.n, UriDecoded(s.page.substr(kind.size() + 1)));
    std::sort(news.begin(), news.end());
    std::vector<std::string> out;
    for (auto& n : news) out.push_back(n.second);
    return out;
}

Road LastRoad(const std::vector<PageState>& states) {
    Road r;
    const auto news = WalkNews(states, "walk-state");
    if (news.empty()) return r;
    const std::string& json = news.back();
    r.screen = Field(json, "screen");
    r.run = Field(json, "run");
    r.busy = Field(json, "busy");
    r.cancel = Field(json, "cancel") == "true";
    r.reading = Field(json, "reading") == "true";
    r.sharing = Field(json, "sharing") == "true";
    return r;
}

// The runs (song-<id>) that an ffmpeg or ondula working in `folder` names,
// with "" for one that names none.
std::vector<std::string> ToolRuns(const fs::path& folder) {
    std::vector<std::string> runs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string comm = ReadText(e.path() / "comm");
        if (comm != "ffmpeg\n" && comm != "ondula\n") continue;
        std::string cmdline = ReadText(e.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(folder.string()) == std::string::npos) continue;
        std::smatch m;
        runs.push_back(std::regex_search(cmdline, m, std::regex("song-([A-Za-z0-9-]+)")) ? "song-" + m[1].str() : "");
    }
    return runs;
}

class WalkE2E : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        fs::create_directories(m_root / "songs");
    }

    // A private program folder whose start page also carries the walk probe.
    void StartWalked(const std::vector<std::string>& args) {
        const fs::path prog = ProgramFolder();
        std::string probe = ReadText(kWalkProbe);
        const std::string mark = "@E2E_REPORT_PORT@";
        probe.replace(probe.find(mark), mark.size(), std::to_string(Reports().Port()));
        WriteText(prog / "res/e2e_walk_probe.js", probe);
        std::string page = ReadText(prog / "res/selectSong.html");
        page.insert(page.rfind("</body>"), "<script src=\"e2e_walk_probe.js\"></script>\n");
        WriteText(prog / "res/selectSong.html", page);
        ASSERT_TRUE(Start(prog, args));
        ASSERT_TRUE(WaitForMain(20s).Found()) << "no main window\n" << Out();
        ASSERT_TRUE(WaitFor([&] { return LastRoad(Reports().States()).Found(); }, 30s)) << "the walk probe did not tell\n" << Out();
    }

    // Clicks `id` when the page shows it; false when it does not.
    bool ClickShown(const std::string& id) {
        const PageState s = LastPageState(Reports().States(), "selectSong.html", m_runFrom);
        if (!s.Found() || !s.Shows(id)) return false;
        const Rect r = s.at.at(id);
        const Point p = PagePoint(s, r.x + r.w / 2, r.y + r.h / 2);
        m_desktop->Click(p.x, p.y);
        return true;
    }

    // The chooser: a song typed into its location field, or Esc.
    bool Chooser(const fs::path& song) {
        // The chooser just closed may still be listed while the new one maps.
        WindowBox chooser;
        bool focused = false;
        for (int tries = 0; tries < 5 && !focused; ++tries) {
            chooser = m_desktop->WaitForWindow(kChooserTitle, 15s);
            if (!chooser.Found()) {
                ADD_FAILURE() << "the song chooser did not open";
                return false;
            }
            focused = m_desktop->FocusAndWait(chooser, 3s);
            if (!focused) std::this_thread::sleep_for(300ms);
        }
        if (!focused) {
            ADD_FAILURE() << "the song chooser did not take the keyboard";
            return false;
        }
        if (song.empty()) {
            m_desktop->Keys({"Escape"});
        } else {
            m_desktop->Keys({"ctrl+l"});
            m_desktop->Type(song.string());
            m_desktop->Keys({"Return"});
            // A completion offered for the typed name may take the first
            // Return.
            if (!m_desktop->WaitUntilGone(kChooserTitle, 3s)) m_desktop->Keys({"Return"});
        }
        const bool gone = m_desktop->WaitUntilGone(kChooserTitle, 10s);
        FocusMain();
        return gone;
    }

    // The faults the walk probe told after the first `from`.
    std::string FaultsSince(size_t from) {
        const auto news = WalkNews(Reports().States(), "walk-fault");
        std::string found;
        for (size_t i = from; i < news.size(); ++i) found += news[i] + "\n";
        return found;
    }
    size_t FaultCount() { return WalkNews(Reports().States(), "walk-fault").size(); }
};

TEST_F(WalkE2E, RandomStepsNeverLeaveTheRoadStuck) {
    const long steps = EnvNumber("WALK_E2E_STEPS", 60);
    const long seed = EnvNumber("WALK_E2E_SEED", 1);
    std::mt19937 rng(static_cast<unsigned>(seed));
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto among = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

    // Songs as people have them: a short one read whole, one long enough to
    // be read behind the part screen, one shorter than a ringtone, one that
    // only looks like a song.
    const fs::path songs = m_root / "songs";
    ASSERT_TRUE(MakeSong("sine=frequency=440:sample_rate=44100:duration=12", songs / "Short Tune.mp3",
                         {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"}));
    ASSERT_TRUE(MakeSong("aevalsrc='0.3*sin(2*PI*330*t)*(0.6+0.4*sin(t))':s=44100:d=240", songs / "Long Song.mp3",
                         {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "96k"}));
    ASSERT_TRUE(MakeSong("sine=frequency=880:sample_rate=44100:duration=0.4", songs / "Blip.ogg", {"-c:a", "libvorbis"}));
    WriteText(songs / "Not A Song.mp3", std::string(20000, 'x'));
    const std::vector<fs::path> pool{songs / "Short Tune.mp3", songs / "Long Song.mp3", songs / "Blip.ogg",
                                     songs / "Not A Song.mp3"};

    std::vector<std::string> args;
    if (chance(0.5)) args.push_back(pool[among(2)].string());
    StartWalked(args);

    std::vector<std::string> taken;
    auto told = [&] {
        std::string s = "seed " + std::to_string(seed) + (args.empty() ? "" : ", started with " + args[0]) +
                        ", steps:\n";
        for (const auto& t : taken) s += "  " + t + "\n";
        return s;
    };
    size_t checked = 0;
    std::map<std::string, std::chrono::steady_clock::time_point> strays;  // tool runs of runs not shown, since
    std::map<std::string, std::chrono::steady_clock::time_point> firstSeen;
    for (long i = 0; i < steps && !HasFailure(); ++i) {
        const Road road = LastRoad(Reports().States());
        const std::string& s = road.screen;
        std::string step;
        const double x = std::uniform_real_distribution<double>(0, 1)(rng);
        if (s == "choose") {
            if (x < 0.75) {
                const bool cancel = chance(0.15);
                const fs::path song = cancel ? fs::path() : pool[among(pool.size())];
                step = "choose " + (cancel ? std::string("(cancel)") : song.filename().string());
                if (ClickShown("btn-file")) EXPECT_TRUE(Chooser(song)) << "the chooser did not go\n" << told();
            } else if (x < 0.9) {
                step = "continue";
                ClickShown("btn-last");
            } else {
                step = "esc";
                m_desktop->Keys({"Escape"});
            }
        } else if (s == "busy") {
            if (x < 0.5) {
                step = "cancel";
                ClickShown("btn-busy-cancel");
            } else if (x < 0.7) {
                step = "esc";
                m_desktop->Keys({"Escape"});
            } else {
                step = "wait";
            }
        } else if (s == "segment") {
            if (x < 0.3) {
                step = "make";
                ClickShown("btn-make");
            } else if (x < 0.45) {
                step = "other song";
                ClickShown("btn-seg-back");
            } else if (x < 0.55 && road.reading) {
                step = "cancel reading";
                ClickShown("btn-stream-cancel");
            } else if (x < 0.7) {
                step = "even out";
                ClickShown("chk-normalize");
            } else if (x < 0.85) {
                step = "start handle right";
                if (ClickShown("ov-start")) m_desktop->Keys({chance(0.5) ? "Right" : "shift+Right"});
            } else {
                step = "esc";
                m_desktop->Keys({"Escape"});
            }
        } else if (s == "done") {
            if (road.sharing && x < 0.5) {
                step = chance(0.5) ? "stop sharing" : "esc";
                if (step == "esc") m_desktop->Keys({"Escape"});
                else ClickShown("btn-share-stop");
            } else if (x < 0.3) {
                step = "share";
                ClickShown("btn-share");
            } else if (x < 0.6) {
                step = "change the part";
                ClickShown("btn-done-segment");
            } else {
                step = "new ringtone";
                ClickShown("btn-done-new");
            }
        } else {
            step = "wait on " + s;
        }
        taken.push_back(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 800)(rng)));

        // The page's own checks.
        const std::string faults = FaultsSince(checked);
        checked = FaultCount();
        EXPECT_TRUE(faults.empty()) << faults << told();
        // No tool works for a run the page does not show, for long.
        const Road now = LastRoad(Reports().States());
        const auto at = std::chrono::steady_clock::now();
        std::map<std::string, std::chrono::steady_clock::time_point> still;
        const std::vector<std::string> runs = ToolRuns(m_root / "home/.cache");
        for (const std::string& run : runs)
            if (!firstSeen.count(run)) firstSeen[run] = at;
        // On the busy screen before its run has working files to show, the
        // run it works on is the one whose tools came last.
        std::string busyRun;
        for (const std::string& run : runs)
            if (!run.empty() && (busyRun.empty() || firstSeen[run] > firstSeen[busyRun])) busyRun = run;
        for (const std::string& run : runs) {
            if (run == now.run || (now.screen == "busy" && (run.empty() || run == busyRun))) continue;
            const std::string key = run.empty() ? "(no run)" : run;
            still[key] = strays.count(key) ? strays[key] : at;
            EXPECT_LT(at - still[key], 5s) << "a tool works for " << key << " while the page shows "
                                           << (now.run.empty() ? "no run" : now.run) << " on " << now.screen << "\n"
                                           << told();
        }
        strays = still;
    }
    // At the end the page comes to rest: off the busy screen.
    EXPECT_TRUE(WaitFor([&] { return LastRoad(Reports().States()).screen != "busy"; }, 30s)) << "still busy at the end\n" << told();
    EXPECT_EQ(FaultsSince(checked), "") << told();
    std::printf("%s", told().c_str());
}

}  // namespace
}  // namespace velmora::e2e
