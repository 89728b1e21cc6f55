/*
 * Keeps the requested path as a name, while loading and converting both fail.
 */
#include "library/ui/CQBitmap.h"

bool CQBitmap::Load(const char* pszPath)
{
    m_strName = pszPath ? pszPath : "";
    return false;
}

bool CQBitmap::Convert(int32_t)
{
    return false;
}

QCLASS_REGISTER(CQBitmap, CQImage)
