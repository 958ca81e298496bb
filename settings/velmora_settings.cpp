#include "settings/velmora_settings.h"

namespace velmora {

CVelmoraSettings::CVelmoraSettings() = default;
CVelmoraSettings::~CVelmoraSettings() = default;

std::string CVelmoraSettings::GetTEPhone() { return m_phone; }
void CVelmoraSettings::SetTEPhone(const std::string& v) { m_phone = v; }
std::string CVelmoraSettings::GetTENetwork() { return m_network; }
void CVelmoraSettings::SetTENetwork(const std::string& v) { m_network = v; }
std::string CVelmoraSettings::GetTEAid() { if (m_aid.empty()) m_aid = "4"; return m_aid; }
void CVelmoraSettings::SetTEAid(const std::string& v) { m_aid = v; }
std::string CVelmoraSettings::GetTENVCheck() { if (m_nvcheck.empty()) m_nvcheck = "0"; return m_nvcheck; }
void CVelmoraSettings::SetTENVCheck(const std::string& v) { m_nvcheck = v; }
std::string CVelmoraSettings::GetTETips() { if (m_tips.empty()) m_tips = "yes"; return m_tips; }
void CVelmoraSettings::SetTETips(const std::string& v) { m_tips = v; }
void CVelmoraSettings::SetTEInstDir(const std::string& v) { m_instdir = v; }

}  // namespace velmora
