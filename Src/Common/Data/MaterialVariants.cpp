/*
 * Joins flag bits to shader names as suffixes and splits them off again, both by one suffix table
 * whose row order sets the order in the name.
 */
#include "Src/Common/Data/MaterialVariants.h"

#include <cstring>
#include <strings.h>

#include "library/foundation/CQString.h"

namespace
{
struct TVariantSuffix
{
    uint32_t m_uFlag;
    const char* m_pszSuffix;
};
// In the order names carry them.
const TVariantSuffix s_aVariantSuffixes[] = {{8, "_HO"}, {1, "_Trans"}, {4, "_Shadows"}, {2, "_Tint"}};
}  // namespace

bool MakeMaterialVariantName(CQString& out, const char* pszBase, uint32_t uFlags)
{
    if (!pszBase || !*pszBase)
        return false;
    out = pszBase;
    for (const TVariantSuffix& suffix : s_aVariantSuffixes) {
        if (uFlags & suffix.m_uFlag)
            out.Append(suffix.m_pszSuffix);
    }
    return true;
}

// "Metal_Trans_Tint" gives the flags 1 | 2 = 3 and the base "Metal". Case matters, and other text
// behind the earliest suffix is lost: "Metal_TransOld" gives "Metal" and 1.
bool ParseMaterialVariant(uint32_t& uFlags, const char* pszName, CQString& base)
{
    if (!pszName || !*pszName)
        return false;
    uFlags = 0;
    const char* pszCut = nullptr;
    for (const TVariantSuffix& suffix : s_aVariantSuffixes) {
        const char* pszFound = strstr(pszName, suffix.m_pszSuffix);
        if (!pszFound)
            continue;
        uFlags |= suffix.m_uFlag;
        if (!pszCut || pszFound < pszCut)
            pszCut = pszFound;
    }
    base = pszCut ? CQString::FromBuffer(pszName, static_cast<int>(pszCut - pszName)) : CQString(pszName);
    return true;
}

bool TextBeginsWithNoCase(const char* pszPrefix, const char* pszText)
{
    if (!pszPrefix || !pszText)
        return false;
    const size_t uLength = strlen(pszPrefix);
    // An empty prefix matches every text that is not null.
    return strlen(pszText) >= uLength && strncasecmp(pszText, pszPrefix, uLength) == 0;
}
