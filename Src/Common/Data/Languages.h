#pragma once
// The language of the game's texts: the table of Windows language ids with
// their culture names and ANSI code pages, and the process-wide choice.
#include <cstdint>

#include "library/foundation/CQString.h"

struct TLanguage
{
    uint16_t m_usId;
    const char* m_pszName;      // culture name; null in the end row
    const char* m_pszCodePage;  // "CP1252"; empty for languages without one
};

// The chosen language as a culture name ("en", "pt-BR"); set by the text
// loading.
extern CQString g_sLanguage;
// The language up to its first '-' ("pt" for "pt-BR"), else the language.
extern CQString g_sBaseLanguage;

// The rows in order, ended by a row without a name.
const TLanguage* GetLanguageTable();
// The first row with that id, or null.
const TLanguage* FindLanguageById(uint16_t usId);
// The row whose culture name equals the name without regard to case; for a
// bare language ("de") the first row of that language; else null.
const TLanguage* FindLanguageByName(const char* pszName);
// The row of the user's default language, which on this platform is named
// by the locale environment; null when it names none or none of the table.
const TLanguage* FindUserDefaultLanguage();

// The base language of a culture name.
CQString BaseLanguageOf(const CQString& language);
