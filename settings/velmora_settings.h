#pragma once
// The main window's settings group: the key Software\Velmora of the current
// user and its six values, with their defaults.  Getters return the stored
// text up to its first zero byte; a setting with a default that reads empty
// is given its default, which is stored at once.
#include <string>

#include "settings/registry.h"

namespace velmora {

class CVelmoraSettings {
public:
    // Software\Velmora under the current user.
    CVelmoraSettings();
    // Another key and root (see regos::RootKeyName), with the same six values.
    CVelmoraSettings(const std::string& subkey, int rootSelector);
    ~CVelmoraSettings();
    CVelmoraSettings(const CVelmoraSettings&) = delete;
    CVelmoraSettings& operator=(const CVelmoraSettings&) = delete;

    std::string GetTEPhone();
    void SetTEPhone(const std::string& v);
    std::string GetTENetwork();
    void SetTENetwork(const std::string& v);
    std::string GetTEAid();
    void SetTEAid(const std::string& v);
    std::string GetTENVCheck();
    void SetTENVCheck(const std::string& v);
    std::string GetTETips();
    void SetTETips(const std::string& v);
    void SetTEInstDir(const std::string& v);

    const registry& Registry() const { return m_registry; }

private:
    static std::string Get(registry::value& v, const char* defaultText);
    static void Set(registry::value& v, const std::string& text);

    // Declaration order is binding order; destruction runs in reverse
    // (TETips first), and the key is closed last.
    registry m_registry;
    registry::value m_phone;
    registry::value m_network;
    registry::value m_aid;
    registry::value m_nvCheck;
    registry::value m_instDir;
    registry::value m_tips;
};

}  // namespace velmora
