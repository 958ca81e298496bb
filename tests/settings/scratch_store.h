#pragma once
// A private settings store for one test: XDG_CONFIG_HOME points into a fresh
// scratch folder, removed afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

namespace fs = std::filesystem;

class ScratchStore : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root_ = fs::temp_directory_path() /
                ("velmora-settings-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldXdg_ = old;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(root_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory()) fs::permissions(it->path(), fs::perms::owner_all,
                                                    fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
        if (oldXdg_) setenv("XDG_CONFIG_HOME", oldXdg_->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }

    // Folder of the key Software\Velmora under the current user.
    fs::path KeyFolder() const {
        return root_ / "velmora/registry/HKEY_CURRENT_USER/Software/Velmora";
    }
    fs::path ValuePath(const std::string& name) const { return KeyFolder() / name; }

    // The bytes of a value file, or nullopt when it does not exist.
    std::optional<std::string> Stored(const std::string& name) const {
        std::ifstream in(ValuePath(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Store(const std::string& name, const std::string& bytes) const {
        fs::create_directories(KeyFolder());
        std::ofstream(ValuePath(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // Names in the key folder, to see that no temporary file is left over.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(KeyFolder()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    std::optional<std::string> oldXdg_;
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
