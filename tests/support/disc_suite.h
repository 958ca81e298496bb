#pragma once
// A test suite over the test discs: written once, for all of the suite's
// tests, into a folder of the suite's own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/disc_image.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

class DiscSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir("velmora-cd");
        s_discs = TestDiscs::Write(s_dir->path());
        s_missing = *s_dir / "missing.cue";
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static inline TempDir* s_dir = nullptr;
    static inline TestDiscs s_discs;
    static inline std::string s_missing;  // a .cue sheet that does not exist
};

}  // namespace velmora::testing
