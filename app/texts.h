#pragma once
// The program's own texts in the person's language.  The English text is
// the key: _() gives its translation, or the text itself where there is
// none (and always before UseTranslations, as in the unit tests).  N_()
// marks a text for the catalog where it is named, to be given through _()
// where it is shown.
#include <libintl.h>

#include <string>

#define _(text) gettext(text)
#define N_(text) text

namespace velmora {

// The text domain of the program's catalogs.
inline constexpr const char* kTextDomain = "velmora";

// Takes the person's locale and the program's catalogs from the program
// folder's locale/, in UTF-8 whatever the locale's own encoding.
void UseTranslations(const std::string& programFolder);

// The language the program's texts are shown in, as gettext chose it from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("de", "pt_BR"); empty for the
// English texts themselves.
std::string TextsLanguage();

// The same language as a web page names it ("pt-BR"); empty for English.
std::string WebLanguage(const std::string& textsLanguage);

}  // namespace velmora
