/*
 * Maps Windows language ids and culture names to rows of one constant table, which also gives the
 * ANSI code page where there is one. The searches walk the table from the top and stop at the row
 * whose name is null, so row order decides between several matches and the end row must stay last.
 * The user's default goes from the platform's culture name through the same name search. The two
 * global strings are defined here, but the functions below neither read nor write them. Found rows
 * point into static storage and must not be freed.
 */
#include "Src/Common/Data/Languages.h"

#include <cstring>
#include <strings.h>

#include "platform/os/OSLocale.h"

// Empty until the texts are first loaded (no allocation before main).
CQString g_sLanguage;
CQString g_sBaseLanguage;

namespace
{
// The first four rows are the neutral and special ids; the rest are the
// national language ids with their standard culture names.
const TLanguage s_aLanguages[] = {
    {0x0000, "en", "CP1252"},
    {0x007F, "invariant", "CP1252"},
    {0x0400, "invalid", "CP1252"},
    {0x0800, "system", "CP1252"},
    {0x0004, "zh-CHS", "CP936"},
    {0x0401, "ar-SA", "CP1256"},
    {0x0402, "bg-BG", "CP1251"},
    {0x0403, "ca-ES", "CP1252"},
    {0x0404, "zh-TW", "CP950"},
    {0x0405, "cs-CZ", "CP1250"},
    {0x0406, "da-DK", "CP1252"},
    {0x0407, "de-DE", "CP1252"},
    {0x0408, "el-GR", "CP1253"},
    {0x0409, "en-US", "CP1252"},
    {0x040A, "es-ES_tradnl", "CP1252"},
    {0x040B, "fi-FI", "CP1252"},
    {0x040C, "fr-FR", "CP1252"},
    {0x040D, "he-IL", "CP1255"},
    {0x040E, "hu-HU", "CP1250"},
    {0x040F, "is-IS", "CP1252"},
    {0x0410, "it-IT", "CP1252"},
    {0x0411, "ja-JP", "CP932"},
    {0x0412, "ko-KR", "CP949"},
    {0x0413, "nl-NL", "CP1252"},
    {0x0414, "nb-NO", "CP1252"},
    {0x0415, "pl-PL", "CP1250"},
    {0x0416, "pt-BR", "CP1252"},
    {0x0417, "rm-CH", "CP1252"},
    {0x0418, "ro-RO", "CP1250"},
    {0x0419, "ru-RU", "CP1251"},
    {0x041A, "hr-HR", "CP1250"},
    {0x041B, "sk-SK", "CP1250"},
    {0x041C, "sq-AL", "CP1250"},
    {0x041D, "sv-SE", "CP1252"},
    {0x041E, "th-TH", "CP874"},
    {0x041F, "tr-TR", "CP1254"},
    {0x0420, "ur-PK", "CP1256"},
    {0x0421, "id-ID", "CP1252"},
    {0x0422, "uk-UA", "CP1251"},
    {0x0423, "be-BY", "CP1251"},
    {0x0424, "sl-SI", "CP1250"},
    {0x0425, "et-EE", "CP1257"},
    {0x0426, "lv-LV", "CP1257"},
    {0x0427, "lt-LT", "CP1257"},
    {0x0428, "tg-Cyrl-TJ", "CP1251"},
    {0x0429, "fa-IR", "CP1256"},
    {0x042A, "vi-VN", "CP1258"},
    {0x042B, "hy-AM", ""},
    {0x042C, "az-Latn-AZ", "CP1254"},
    {0x042D, "eu-ES", "CP1252"},
    {0x042E, "hsb-DE", "CP1252"},
    {0x042F, "mk-MK", "CP1251"},
    {0x0430, "st-ZA", "CP1252"},
    {0x0431, "ts-ZA", "CP1252"},
    {0x0432, "tn-ZA", "CP1252"},
    {0x0433, "ve-ZA", "CP1252"},
    {0x0434, "xh-ZA", "CP1252"},
    {0x0435, "zu-ZA", "CP1252"},
    {0x0436, "af-ZA", "CP1252"},
    {0x0437, "ka-GE", ""},
    {0x0438, "fo-FO", "CP1252"},
    {0x0439, "hi-IN", ""},
    {0x043A, "mt-MT", ""},
    {0x043B, "se-NO", "CP1252"},
    {0x043E, "ms-MY", "CP1252"},
    {0x043F, "kk-KZ", "CP1251"},
    {0x0440, "ky-KG", "CP1251"},
    {0x0441, "sw-KE", "CP1252"},
    {0x0442, "tk-TM", "CP1250"},
    {0x0443, "uz-Latn-UZ", "CP1254"},
    {0x0444, "tt-RU", "CP1251"},
    {0x0445, "bn-IN", ""},
    {0x0446, "pa-IN", ""},
    {0x0447, "gu-IN", ""},
    {0x0448, "or-IN", ""},
    {0x0449, "ta-IN", ""},
    {0x044A, "te-IN", ""},
    {0x044B, "kn-IN", ""},
    {0x044C, "ml-IN", ""},
    {0x044D, "as-IN", ""},
    {0x044E, "mr-IN", ""},
    {0x044F, "sa-IN", ""},
    {0x0450, "mn-MN", "CP1251"},
    {0x0451, "bo-CN", ""},
    {0x0452, "cy-GB", "CP1252"},
    {0x0453, "km-KH", ""},
    {0x0454, "lo-LA", ""},
    {0x0456, "gl-ES", "CP1252"},
    {0x0457, "kok-IN", ""},
    {0x045A, "syr-SY", ""},
    {0x045B, "si-LK", ""},
    {0x045D, "iu-Cans-CA", ""},
    {0x045E, "am-ET", ""},
    {0x0461, "ne-NP", ""},
    {0x0462, "fy-NL", "CP1252"},
    {0x0463, "ps-AF", ""},
    {0x0464, "fil-PH", "CP1252"},
    {0x0465, "dv-MV", ""},
    {0x0468, "ha-Latn-NG", "CP1252"},
    {0x046A, "yo-NG", "CP1252"},
    {0x046B, "quz-BO", "CP1252"},
    {0x046C, "nso-ZA", "CP1252"},
    {0x046D, "ba-RU", "CP1251"},
    {0x046E, "lb-LU", "CP1252"},
    {0x046F, "kl-GL", "CP1252"},
    {0x0470, "ig-NG", "CP1252"},
    {0x0478, "ii-CN", ""},
    {0x047A, "arn-CL", "CP1252"},
    {0x047C, "moh-CA", "CP1252"},
    {0x047E, "br-FR", "CP1252"},
    {0x0480, "ug-CN", "CP1256"},
    {0x0481, "mi-NZ", ""},
    {0x0482, "oc-FR", "CP1252"},
    {0x0483, "co-FR", "CP1252"},
    {0x0484, "gsw-FR", "CP1252"},
    {0x0485, "sah-RU", "CP1251"},
    {0x0486, "qut-GT", "CP1252"},
    {0x0487, "rw-RW", "CP1252"},
    {0x0488, "wo-SN", "CP1252"},
    {0x048C, "prs-AF", "CP1256"},
    {0x0491, "gd-GB", "CP1252"},
    {0x0801, "ar-IQ", "CP1256"},
    {0x0804, "zh-CN", "CP936"},
    {0x0807, "de-CH", "CP1252"},
    {0x0809, "en-GB", "CP1252"},
    {0x080A, "es-MX", "CP1252"},
    {0x080C, "fr-BE", "CP1252"},
    {0x0810, "it-CH", "CP1252"},
    {0x0813, "nl-BE", "CP1252"},
    {0x0814, "nn-NO", "CP1252"},
    {0x0816, "pt-PT", "CP1252"},
    {0x081A, "sr-Latn-CS", "CP1250"},
    {0x081D, "sv-FI", "CP1252"},
    {0x082C, "az-Cyrl-AZ", "CP1251"},
    {0x082E, "dsb-DE", "CP1252"},
    {0x083B, "se-SE", "CP1252"},
    {0x083C, "ga-IE", "CP1252"},
    {0x083E, "ms-BN", "CP1252"},
    {0x0843, "uz-Cyrl-UZ", "CP1251"},
    {0x0845, "bn-BD", ""},
    {0x0850, "mn-Mong-CN", ""},
    {0x085D, "iu-Latn-CA", "CP1252"},
    {0x085F, "tzm-Latn-DZ", "CP1252"},
    {0x086B, "quz-EC", "CP1252"},
    {0x0C01, "ar-EG", "CP1256"},
    {0x0C04, "zh-HK", "CP950"},
    {0x0C07, "de-AT", "CP1252"},
    {0x0C09, "en-AU", "CP1252"},
    {0x0C0A, "es-ES", "CP1252"},
    {0x0C0C, "fr-CA", "CP1252"},
    {0x0C1A, "sr-Cyrl-CS", "CP1251"},
    {0x0C3B, "se-FI", "CP1252"},
    {0x0C6B, "quz-PE", "CP1252"},
    {0x1001, "ar-LY", "CP1256"},
    {0x1004, "zh-SG", "CP936"},
    {0x1007, "de-LU", "CP1252"},
    {0x1009, "en-CA", "CP1252"},
    {0x100A, "es-GT", "CP1252"},
    {0x100C, "fr-CH", "CP1252"},
    {0x101A, "hr-BA", "CP1250"},
    {0x103B, "smj-NO", "CP1252"},
    {0x1401, "ar-DZ", "CP1256"},
    {0x1404, "zh-MO", "CP950"},
    {0x1407, "de-LI", "CP1252"},
    {0x1409, "en-NZ", "CP1252"},
    {0x140A, "es-CR", "CP1252"},
    {0x140C, "fr-LU", "CP1252"},
    {0x141A, "bs-Latn-BA", "CP1250"},
    {0x143B, "smj-SE", "CP1252"},
    {0x1801, "ar-MA", "CP1256"},
    {0x1809, "en-IE", "CP1252"},
    {0x180A, "es-PA", "CP1252"},
    {0x180C, "fr-MC", "CP1252"},
    {0x181A, "sr-Latn-BA", "CP1250"},
    {0x183B, "sma-NO", "CP1252"},
    {0x1C01, "ar-TN", "CP1256"},
    {0x1C09, "en-ZA", "CP1252"},
    {0x1C0A, "es-DO", "CP1252"},
    {0x1C1A, "sr-Cyrl-BA", "CP1251"},
    {0x1C3B, "sma-SE", "CP1252"},
    {0x2001, "ar-OM", "CP1256"},
    {0x2009, "en-JM", "CP1252"},
    {0x200A, "es-VE", "CP1252"},
    {0x201A, "bs-Cyrl-BA", "CP1251"},
    {0x203B, "sms-FI", "CP1252"},
    {0x2401, "ar-YE", "CP1256"},
    {0x2409, "en-029", "CP1252"},
    {0x240A, "es-CO", "CP1252"},
    {0x243B, "smn-FI", "CP1252"},
    {0x2801, "ar-SY", "CP1256"},
    {0x2809, "en-BZ", "CP1252"},
    {0x280A, "es-PE", "CP1252"},
    {0x2C01, "ar-JO", "CP1256"},
    {0x2C09, "en-TT", "CP1252"},
    {0x2C0A, "es-AR", "CP1252"},
    {0x3001, "ar-LB", "CP1256"},
    {0x3009, "en-ZW", "CP1252"},
    {0x300A, "es-EC", "CP1252"},
    {0x3401, "ar-KW", "CP1256"},
    {0x3409, "en-PH", "CP1252"},
    {0x340A, "es-CL", "CP1252"},
    {0x3801, "ar-AE", "CP1256"},
    {0x380A, "es-UY", "CP1252"},
    {0x3C01, "ar-BH", "CP1256"},
    {0x3C0A, "es-PY", "CP1252"},
    {0x4001, "ar-QA", "CP1256"},
    {0x4009, "en-IN", "CP1252"},
    {0x400A, "es-BO", "CP1252"},
    {0x4409, "en-MY", "CP1252"},
    {0x440A, "es-SV", "CP1252"},
    {0x4809, "en-SG", "CP1252"},
    {0x480A, "es-HN", "CP1252"},
    {0x4C0A, "es-NI", "CP1252"},
    {0x500A, "es-PR", "CP1252"},
    {0x540A, "es-US", "CP1252"},
    {0x7C04, "zh-CHT", "CP950"},
    {0, nullptr, nullptr},
};
}  // namespace

// A caller that walks the rows must test m_pszName for the end. The id will not do, as 0 is also
// the id of the first row.
const TLanguage* GetLanguageTable()
{
    return s_aLanguages;
}

// Compares all 16 bits, so an id is not reduced to its main language: 0x0C0A and 0x040A share
// their low ten bits but give "es-ES" and "es-ES_tradnl". An id outside the table, such as 0x0009,
// gives null, while 0 gives the "en" row at the top.
const TLanguage* FindLanguageById(uint16_t usId)
{
    for (const TLanguage* pRow = s_aLanguages; pRow->m_pszName; ++pRow)
        if (pRow->m_usId == usId)
            return pRow;
    return nullptr;
}

// Makes two passes: the whole name first, then, for a name without '-', the first row that begins
// with it plus a dash. The exact pass must come first, or "en" would give "en-US" instead of the
// top row with id 0.
const TLanguage* FindLanguageByName(const char* pszName)
{
    // The string functions below need a real string, so null has to leave here; an empty name
    // could match no row.
    if (!pszName || !*pszName)
        return nullptr;
    // The special rows can be found by name too, so "system" gives the row with id 0x0800 and not
    // the user's language.
    for (const TLanguage* pRow = s_aLanguages; pRow->m_pszName; ++pRow)
        if (strcasecmp(pRow->m_pszName, pszName) == 0)
            return pRow;
    // A bare language takes its first national row ("de" is "de-DE").
    if (strchr(pszName, '-'))
        return nullptr;
    // Row order settles the choice here: "es" gives "es-ES_tradnl" (0x040A), which stands before
    // "es-ES" (0x0C0A), and "zh" gives "zh-CHS".
    const size_t uLength = strlen(pszName);
    // The dash test keeps part of a longer code from matching: "ar" does not match "arn-CL", and
    // "a" finds nothing. Equality over uLength characters means the row's name is at least that
    // long, so the index stays within it, at worst on the terminator.
    for (const TLanguage* pRow = s_aLanguages; pRow->m_pszName; ++pRow)
        if (strncasecmp(pRow->m_pszName, pszName, uLength) == 0 && pRow->m_pszName[uLength] == '-')
            return pRow;
    return nullptr;
}

// Null has two causes that the caller cannot tell apart: the platform gave no name, or the table
// lacks it. A name with a dash is not shortened to its language, so "de-XX" gives null although
// "de" would be found.
const TLanguage* FindUserDefaultLanguage()
{
    char szName[64];
    if (!OSGetUserCultureName(szName, sizeof(szName)))
        return nullptr;
    return FindLanguageByName(szName);
}

// The index of the dash, 2 for "pt-BR", is also the number of characters to keep. A negative index
// means there is none, and the name comes back whole. Later dashes do not matter: "sr-Latn-CS"
// gives "sr".
CQString BaseLanguageOf(const CQString& language)
{
    const int iDash = language.Find('-');
    return iDash >= 0 ? language.Left(iDash) : language;
}
