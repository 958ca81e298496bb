#include "app/texts.h"

#include <clocale>
#include <cstring>

namespace velmora {

void UseTranslations(const std::string& programFolder) {
    std::setlocale(LC_ALL, "");
    bindtextdomain(kTextDomain, (programFolder + "/locale").c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

std::string TextsLanguage() {
    // The catalog gettext picked answers the empty text with its header,
    // whose Language field names it: the pages follow the very same choice.
    const char* header = dgettext(kTextDomain, "");
    if (!header || !*header) return {};
    static constexpr const char kField[] = "\nLanguage: ";
    const std::string text = std::string("\n") + header;
    const size_t at = text.find(kField);
    if (at == std::string::npos) return {};
    const size_t from = at + std::strlen(kField);
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

std::string WebLanguage(const std::string& textsLanguage) {
    // "sr@latin" and "de_DE.UTF-8" name their language before '@' and '.'.
    std::string lang = textsLanguage.substr(0, textsLanguage.find_first_of("@."));
    for (char& c : lang)
        if (c == '_') c = '-';
    return lang;
}

}  // namespace velmora
