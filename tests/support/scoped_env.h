#pragma once
// Environment variables for the length of a scope, and a private settings
// store: XDG_CONFIG_HOME pointing into a scratch folder.  Both put back what
// was there before, so no test leaves its settings to the next one.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

// Sets a variable (or unsets it, for nullopt) until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        Set(value);
    }
    ~ScopedEnv() { Set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // A new value within the same scope.
    void Set(const std::optional<std::string>& value) const {
        if (value) setenv(m_name.c_str(), value->c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The settings store of this process in a scratch folder of its own.
class ScratchSettings {
public:
    ScratchSettings() : m_env("XDG_CONFIG_HOME", m_dir.path().string()) {}

    // The folder XDG_CONFIG_HOME names.
    const std::filesystem::path& Root() const { return m_dir.path(); }
    // Folder of the key Software\Velmora under the current user.
    std::filesystem::path KeyFolder() const {
        return Root() / "velmora/registry/HKEY_CURRENT_USER/Software/Velmora";
    }
    // The bytes of a value file, or nullopt when it does not exist.
    std::optional<std::string> Stored(const std::string& name) const {
        std::ifstream in(KeyFolder() / name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Store(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(KeyFolder());
        std::ofstream(KeyFolder() / name, std::ios::binary | std::ios::trunc) << bytes;
    }

private:
    TempDir m_dir{"velmora-settings"};
    ScopedEnv m_env;
};

}  // namespace velmora::testing
