/*
 * Maps six named values of one registry key to text getters and setters. Both directions cut the
 * text at its first zero byte, and all access goes through the private Get and Set helpers, which
 * rely on each value's own cache. A getter can therefore also write, when it has a default to
 * store.
 */
#include "settings/velmora_settings.h"

namespace velmora {

namespace {

// Text ends at the first zero byte, whatever the stored bytes hold after it.
std::string AsText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

CVelmoraSettings::CVelmoraSettings() : CVelmoraSettings("Software\\Velmora", 2) {}

// The key must be opened before the binds, since each bound value copies its handle.
CVelmoraSettings::CVelmoraSettings(const std::string& subkey, int rootSelector)
    : m_registry(subkey, rootSelector),
      m_phone(m_registry.bind("TEPhone")),
      m_network(m_registry.bind("TENetwork")),
      m_aid(m_registry.bind("TEAid")),
      m_nvCheck(m_registry.bind("TENVCheck")),
      m_instDir(m_registry.bind("TEInstDir")),
      m_tips(m_registry.bind("TETips")) {}

CVelmoraSettings::~CVelmoraSettings() = default;

std::string CVelmoraSettings::Get(registry::value& v, const char* defaultText) {
    std::string text = AsText(v.get());
    // An unread value's four zero bytes count as empty too: with no stored TEAid, "4" is written
    // and returned, and the next call finds it cached. A null default returns the empty text and
    // writes nothing. Setting TETips to "" therefore reads back as "yes".
    if (defaultText && text.empty()) {
        Set(v, defaultText);
        return defaultText;
    }
    return text;
}

// Stored without a terminating zero: "yes" is three bytes.
void CVelmoraSettings::Set(registry::value& v, const std::string& text) { v.set(AsText(text)); }

std::string CVelmoraSettings::GetTEPhone() { return Get(m_phone, nullptr); }
void CVelmoraSettings::SetTEPhone(const std::string& v) { Set(m_phone, v); }
std::string CVelmoraSettings::GetTENetwork() { return Get(m_network, nullptr); }
void CVelmoraSettings::SetTENetwork(const std::string& v) { Set(m_network, v); }
std::string CVelmoraSettings::GetTEAid() { return Get(m_aid, "4"); }
void CVelmoraSettings::SetTEAid(const std::string& v) { Set(m_aid, v); }
std::string CVelmoraSettings::GetTENVCheck() { return Get(m_nvCheck, "0"); }
void CVelmoraSettings::SetTENVCheck(const std::string& v) { Set(m_nvCheck, v); }
std::string CVelmoraSettings::GetTETips() { return Get(m_tips, "yes"); }
void CVelmoraSettings::SetTETips(const std::string& v) { Set(m_tips, v); }
void CVelmoraSettings::SetTEInstDir(const std::string& v) { Set(m_instDir, v); }

}  // namespace velmora
