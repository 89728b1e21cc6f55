/*
 * Turns the locale environment into a culture name by cutting the code set and modifier and
 * replacing '_' with '-'. The first non-empty variable decides alone: with LC_ALL "C" and LANG
 * "de_DE" the result is false, and LANG is not tried.
 */
#include "platform/os/OSLocale.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

bool OSLocaleToCultureName(const char* pszLocale, char* pszBuffer, size_t uSize)
{
    if (!pszBuffer || uSize == 0)
        return false;
    pszBuffer[0] = 0;
    if (!pszLocale)
        return false;
    // language[_territory][.codeset][@modifier]
    const size_t uLength = strcspn(pszLocale, ".@");
    // Equality is refused too, to leave room for the terminator: "de_DE" needs 6 bytes.
    if (uLength == 0 || uLength >= uSize)
        return false;
    if ((uLength == 1 && pszLocale[0] == 'C') || (uLength == 5 && strncmp(pszLocale, "POSIX", 5) == 0))
        return false;
    for (size_t i = 0; i < uLength; ++i)
        pszBuffer[i] = pszLocale[i] == '_' ? '-' : pszLocale[i];
    pszBuffer[uLength] = 0;
    return true;
}

bool OSGetUserCultureName(char* pszBuffer, size_t uSize)
{
    // An empty variable counts as unset, as it does for setlocale.
    for (const char* pszName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* pszValue = getenv(pszName);
        if (pszValue && *pszValue)
            return OSLocaleToCultureName(pszValue, pszBuffer, uSize);
    }
    // Leaves an empty text here too, as the conversion does when it fails.
    if (pszBuffer && uSize)
        pszBuffer[0] = 0;
    return false;
}
