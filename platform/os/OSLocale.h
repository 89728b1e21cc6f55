#pragma once
// The user's language as the locale environment names it. The messages
// locale is the first set one of LC_ALL, LC_MESSAGES and LANG, as the C
// library chooses it.
#include <cstddef>

// A locale name such as "de_DE.UTF-8" or "sr_RS@latin" as a culture name:
// the language and territory joined by '-' ("de-DE", "sr-RS"), without the
// code set and modifier. False, with an empty buffer, for an empty name, for
// "C" and "POSIX" (and their code-set forms such as "C.UTF-8"), and when the
// result does not fit.
bool OSLocaleToCultureName(const char* pszLocale, char* pszBuffer, size_t uSize);

// The culture name of the messages locale; false when it names none.
bool OSGetUserCultureName(char* pszBuffer, size_t uSize);
