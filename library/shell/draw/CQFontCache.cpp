#include "library/shell/draw/CQFontCache.h"

CQFontCache* g_pFontCache = nullptr;

CQFontCache::CQFontCache() = default;

CQFontCache::~CQFontCache()
{
    for (CQFont* pFont : m_kFonts)
        delete pFont;
    if (g_pFontCache == this)
        g_pFontCache = nullptr;
}

CQFont* CQFontCache::CreateFont(const char*, int, uint32_t)
{
    return nullptr;
}

QCLASS_REGISTER(CQFontCache, CQObject)
