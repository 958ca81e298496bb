#pragma once
// One open registry key (`registry`) and its named values
// (`registry::value`), each cached in memory and written through on every
// change.  Every operation on the key writes a "REG_TRACE:" line to standard
// output.  Used on the user-interface thread only: there is no lock.
#include <string>

#include "settings/registry_os.h"

namespace velmora {

class registry {
public:
    // Opens or creates `subkey` under the root key that `rootSelector` names
    // (see regos::RootKeyName).  When that fails the handle stays null and
    // every later read and write of the key's values fails.
    registry(const std::string& subkey, int rootSelector);
    ~registry();  // traces, then closes the key
    registry(const registry&) = delete;
    registry& operator=(const registry&) = delete;

    bool isOpen() const { return m_key != nullptr; }

    // One named value of the key.  A newly bound value is unread and holds
    // four zero bytes (empty as text); nothing is read until the first get.
    //
    //   state     loaded  dirty   entered by
    //   unread    false   false   binding; a failed read leaves it here
    //   cached    true    false   a successful read or write
    //   pending   true    true    a set whose write failed
    class value {
    public:
        value(const registry& owner, std::string name);
        ~value();  // one more write when pending, then the trace line
        value(const value&) = delete;
        value& operator=(const value&) = delete;

        // The data, read from the key first while it is not loaded.  Once a
        // read succeeds the key is not consulted again.
        const std::string& get();
        // Replaces the data and writes it through at once.
        void set(std::string data);
        // Writes the current data to the key; false when that failed.
        bool write();

        const std::string& name() const { return m_name; }
        bool loaded() const { return m_loaded; }
        bool dirty() const { return m_dirty; }

    private:
        bool m_loaded = false;
        bool m_dirty = false;
        regos::KeyHandle m_key;
        std::string m_name;
        std::string m_data;
    };

    // Hands out a new value of this key; it must not outlive the registry.
    value bind(std::string name) const { return value(*this, std::move(name)); }

private:
    regos::KeyHandle m_key = nullptr;
};

// The most bytes a value read takes in; longer values cannot be read.
inline constexpr uint32_t kRegistryReadLimit = 1024;

}  // namespace velmora
