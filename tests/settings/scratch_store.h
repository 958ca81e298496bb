#pragma once
// A private settings store for each test of the settings: XDG_CONFIG_HOME
// points into a fresh scratch folder, removed afterwards; and the store's
// trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace velmora::testing {

namespace fs = std::filesystem;

class ScratchStore : public ::testing::Test {
protected:
    void SetUp() override {
        m_settings.emplace();
        root_ = m_settings->Root();
    }
    // Removes the store and puts XDG_CONFIG_HOME back as it was, also when
    // the test pointed it elsewhere.
    void TearDown() override { m_settings.reset(); }

    // Folder of the key Software\Velmora under the current user.
    fs::path KeyFolder() const { return m_settings->KeyFolder(); }
    fs::path ValuePath(const std::string& name) const { return KeyFolder() / name; }

    // The bytes of a value file, or nullopt when it does not exist.
    std::optional<std::string> Stored(const std::string& name) const { return m_settings->Stored(name); }
    void Store(const std::string& name, const std::string& bytes) const { m_settings->Store(name, bytes); }
    // Names in the key folder, to see that no temporary file is left over.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(KeyFolder()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;  // what XDG_CONFIG_HOME names

private:
    std::optional<ScratchSettings> m_settings;
};

// Standard output split into lines (without their line ends).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace velmora::testing

namespace velmora::testing {

// One trace line as the store prints it, without its line end.
inline std::string Trace(const std::string& text) { return "REG_TRACE:\t" + text; }

}  // namespace velmora::testing
