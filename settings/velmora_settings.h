#pragma once
// The main window's settings group: the key Software\Velmora of the current
// user and its six values, with their defaults.
#include <string>

namespace velmora {

class CVelmoraSettings {
public:
    CVelmoraSettings();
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

private:
    // Placeholder until the registry-backed store lands.
    std::string m_phone, m_network, m_aid, m_nvcheck, m_instdir, m_tips;
};

}  // namespace velmora
