// A random walk over the start page as shipped, in WebKitGTK under a
// private X server: walk.js stands in for the program and the page's clock
// and takes random steps a person takes, checking after each that the road
// is not stuck (walk.js says what is checked).  A walk is cut into sessions,
// each a fresh load of the page with a seed of its own; a session that fails
// is shrunk to the fewest steps that still fail the same way and printed as
// a case for walk_cases.js.
//
//   WALK_STEPS          steps in all (default 8000)
//   WALK_SESSION_STEPS  steps per session (default 150)
//   WALK_SEED           the first session's seed (default 1); the others follow
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/pages/page_host.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmora::pages;

const fs::path kWalk = fs::path(PAGES_TEST_DIR) / "walk.js";
const fs::path kCases = fs::path(PAGES_TEST_DIR) / "walk_cases.js";

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// What a load of the walk reported.
struct Walked {
    std::string verdict;               // "ok", "fail <signature>", "known <case>", "known-still|known-mended
                                       // <case>" (a case replayed), "none" (no such case), or empty: no report
    std::string failure;               // the failure as JSON
    std::vector<std::string> steps;    // the steps taken, one JSON object each
    std::string notes;                 // page time, the page's last trace lines and calls
    bool Failed() const { return verdict.rfind("fail ", 0) == 0; }
    std::string Kind() const { return Failed() ? verdict.substr(5) : ""; }
};

Walked Parse(const std::string& report) {
    Walked w;
    const auto lines = Lines(report);
    if (lines.size() < 3 || lines[0] != "walk") {
        w.notes = report;
        return w;
    }
    w.verdict = lines[1];
    w.failure = lines[2];
    size_t i = 3;
    for (; i < lines.size() && lines[i] != "--"; ++i) w.steps.push_back(lines[i]);
    for (++i; i < lines.size(); ++i) w.notes += lines[i] + "\n";
    return w;
}

std::string Joined(const std::vector<std::string>& steps, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < steps.size(); ++i) out += (i ? sep : "") + steps[i];
    return out;
}

class PageWalk : public PageSuite {
protected:
    // One load of the page with `config` (a JS object's text) as PAGE_WALK.
    Walked Load(const std::string& config) {
        velmora::testing::TempDir work("page-walk");
        const fs::path picture = work.path() / "wave.png";
        WritePicture(picture);
        const std::string source = "window.PAGE_WALK = Object.assign(" + config + ", {picture: '" + picture.string() +
                                   "'});\n" + velmora::testing::ReadText(kCases) + "\n" +
                                   velmora::testing::ReadText(kWalk);
        return Parse(s_host->Run(source, work.path(), 300));
    }
    Walked Random(long seed, long steps) {
        return Load("{seed: " + std::to_string(seed) + ", steps: " + std::to_string(steps) + "}");
    }
    // `target`: the fault a shrink is after (a known fault met on the way
    // is then got over, not taken for it).
    Walked Replay(long seed, const std::vector<std::string>& steps, bool debug = false, const std::string& target = "") {
        std::string quoted;
        for (char c : target) quoted += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return Load("{seed: " + std::to_string(seed) + (debug ? ", debug: true" : "") + ", target: '" + quoted +
                    "', replay: [" + Joined(steps, ",") + "]}");
    }

    // The fewest of `steps` that still fail with `kind` (delta debugging:
    // drop ever smaller chunks while the rest still fails so).
    std::vector<std::string> Shrink(long seed, std::vector<std::string> steps, const std::string& kind) {
        size_t parts = 2;
        int replays = 0;
        while (steps.size() >= 2 && replays < 600) {
            const size_t chunk = (steps.size() + parts - 1) / parts;
            bool reduced = false;
            for (size_t from = 0; from < steps.size() && replays < 600; from += chunk) {
                std::vector<std::string> rest(steps.begin(), steps.begin() + long(from));
                rest.insert(rest.end(), steps.begin() + long(std::min(steps.size(), from + chunk)), steps.end());
                ++replays;
                const Walked w = Replay(seed, rest, false, kind);
                if (w.Failed() && w.Kind() == kind) {
                    // What the replay took: the steps the page offered.
                    steps = w.steps;
                    parts = std::max<size_t>(parts - 1, 2);
                    reduced = true;
                    break;
                }
            }
            if (!reduced) {
                if (parts >= steps.size()) break;
                parts = std::min(steps.size(), parts * 2);
            }
        }
        return steps;
    }

};

// Thousands of random steps: every session ends at rest, and no fault but
// the known ones of walk_cases.js comes up.
TEST_F(PageWalk, RandomStepsNeverLeaveTheRoadStuck) {
    ASSERT_TRUE(fs::exists(kStartPage)) << kStartPage << " is not built";
    const long total = EnvNumber("WALK_STEPS", 8000);
    const long perSession = std::max(1L, EnvNumber("WALK_SESSION_STEPS", 150));
    const long first = EnvNumber("WALK_SEED", 1);
    long taken = 0, known = 0;
    for (long seed = first; taken < total; ++seed) {
        const long steps = std::min(perSession, total - taken);
        taken += steps;
        const auto began = std::chrono::steady_clock::now();
        const Walked w = Random(seed, steps);
        if (std::getenv("WALK_TIMES"))
            std::printf("seed %ld: %lld ms\n", seed, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now() - began).count());
        ASSERT_FALSE(w.verdict.empty()) << "seed " << seed << ": the page did not report\n" << w.notes;
        if (w.verdict.rfind("known ", 0) == 0) {
            ++known;
            std::printf("seed %ld: %s (%zu steps)\n  %s\n", seed, w.verdict.c_str(), w.steps.size(), w.failure.c_str());
            continue;
        }
        if (!w.Failed()) continue;
        const std::vector<std::string> shrunk = Shrink(seed, w.steps, w.Kind());
        const Walked again = Replay(seed, shrunk, false, w.Kind());
        ADD_FAILURE() << "seed " << seed << ": " << w.failure << "\n" << w.notes << "\nshrunk to " << shrunk.size()
                      << " steps (" << again.failure << "); as a case for walk_cases.js:\n"
                      << "  { name: '…', seed: " << seed << ", steps: [\n    " << Joined(shrunk, ",\n    ")
                      << "] },\n"
                      << again.notes;
    }
    std::printf("%ld steps walked from seed %ld; %ld sessions met a known fault\n", taken, first, known);
}

// The cases of walk_cases.js, each replayed: a case of a mended fault
// passes; a case of a known fault is told, whether it still fails or no
// longer does (then it is time to drop its `known`).
TEST_F(PageWalk, KeptCasesReplay) {
    ASSERT_TRUE(fs::exists(kStartPage)) << kStartPage << " is not built";
    for (int i = 0;; ++i) {
        const Walked w = Load("{kase: " + std::to_string(i) + "}");
        ASSERT_FALSE(w.verdict.empty()) << "case " << i << ": the page did not report\n" << w.notes;
        if (w.verdict == "none") break;
        if (w.verdict.rfind("known-", 0) == 0 || w.verdict.rfind("match-only ", 0) == 0) {
            std::printf("case %d: %s %s\n", i, w.verdict.c_str(), w.failure.c_str());
            continue;
        }
        EXPECT_EQ(w.verdict, "ok") << "case " << i << ": " << w.failure << "\n" << Joined(w.steps, "\n") << "\n"
                                   << w.notes;
    }
}

// One walk replayed from a file, to look into a failure: WALK_REPLAY names
// a file whose first line is the seed and whose other lines are steps (as
// the failures print them).  Skipped without it.
TEST_F(PageWalk, ReplayFromFile) {
    const char* file = std::getenv("WALK_REPLAY");
    if (!file || !*file) GTEST_SKIP() << "WALK_REPLAY names no file";
    const auto lines = Lines(velmora::testing::ReadText(file));
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> steps;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string step = lines[i];
        while (!step.empty() && (step.back() == ',' || step.back() == ' ' || step.back() == ']' || step.back() == '}'))
            if (step.back() == '}' && std::count(step.begin(), step.end(), '{') == std::count(step.begin(), step.end(), '}'))
                break;
            else
                step.pop_back();
        const auto open = step.find('{');
        if (open != std::string::npos) steps.push_back(step.substr(open));
    }
    const long times = std::max(1L, EnvNumber("WALK_REPLAY_TIMES", 1));
    for (long t = 1; t < times; ++t) std::printf("replay %ld: %s\n", t, Replay(std::atol(lines[0].c_str()), steps).verdict.c_str());
    const Walked w = Replay(std::atol(lines[0].c_str()), steps, true);
    std::printf("%s\n%s\n%s\n%s\n", w.verdict.c_str(), w.failure.c_str(), Joined(w.steps, "\n").c_str(),
                w.notes.c_str());
}

}  // namespace
