/*
 * Finds fonts by face, size and style among those loaded from files, and falls back to a default
 * font when nothing matches. LoadFont fills the list that FindFont searches in load order, so the
 * earlier of two equal fonts wins. The list owns its fonts, and the default is merely a pointer
 * into it.
 */
#include "library/shell/draw/CQFontCache.h"

#include "library/foundation/CQFiles.h"
#include "library/shell/draw/CQBitmapFont.h"

CQFontCache* g_pFontCache = nullptr;

namespace
{
// Folds only A to Z. The last comparison needs both texts to end together, so "Arial" does not
// match "Arial Black".
bool FaceNamesMatch(const char* pszA, const char* pszB)
{
    auto Lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (; *pszA && *pszB; ++pszA, ++pszB)
        if (Lower(*pszA) != Lower(*pszB))
            return false;
    return *pszA == *pszB;
}
}  // namespace

CQFontCache::CQFontCache() = default;

CQFontCache::~CQFontCache()
{
    // The default font is one of the list.
    for (CQFont* pFont : m_kFonts)
        delete pFont;
    if (g_pFontCache == this)
        g_pFontCache = nullptr;
}

CQFont* CQFontCache::LoadFont(const char* pszPath)
{
    if (!pszPath || !g_Files || !g_Files->Exists(pszPath))
        return nullptr;
    CQBitmapFont* pFont = new CQBitmapFont;
    if (!pFont->Load(pszPath))
    {
        delete pFont;
        return m_pDefaultFont;
    }
    // Must run before AddFont, since the list is empty only until then.
    if (m_kFonts.empty())
        m_pDefaultFont = pFont;
    AddFont(pFont);
    return pFont;
}

CQFont* CQFontCache::CreateFont(const char*, int, uint32_t)
{
    return nullptr;
}

CQFont* CQFontCache::FindFont(const char* pszName, int iSize, uint32_t uiFlags)
{
    if (!pszName)
        return m_pDefaultFont;
    for (CQFont* pFont : m_kFonts)
    {
        if (FaceNamesMatch(pFont->GetFaceName(), pszName) && pFont->GetSize() == iSize &&
            pFont->GetStyleFlags() == uiFlags)
            return pFont;
    }
    if (CQFont* pFont = CreateFont(pszName, iSize, uiFlags))
        return pFont;
    return m_pDefaultFont;
}

CQFont* FindCachedFont(const char* pszName, int iSize, uint32_t uiFlags)
{
    return g_pFontCache ? g_pFontCache->FindFont(pszName, iSize, uiFlags) : nullptr;
}

QCLASS_REGISTER(CQFontCache, CQObject)
