#pragma once
// The toolkit's font cache: it owns every font, loaded from bitmap font files
// or made through the renderer's font class, and hands out a default font.
#include <cstdint>
#include <vector>

#include "library/foundation/CQFontService.h"
#include "library/foundation/CQObject.h"

class CQFontCache : public CQObject
{
    QCLASS_DECLARE(CQFontCache)
public:
    CQFontCache();
    // Deletes every font.
    ~CQFontCache() override;
    CQFontCache(const CQFontCache&) = delete;
    CQFontCache& operator=(const CQFontCache&) = delete;

    // Null when the file does not exist; the default font when it is not a
    // bitmap font file. The first font loaded into an empty cache becomes
    // the default font.
    virtual CQFont* LoadFont(const char* pszPath);
    // A new font owned by the cache; the base makes none.
    virtual CQFont* CreateFont(const char* pszName, int iSize, uint32_t uiFlags);

    // The first font of the face (any case), size and exactly these style
    // flags; else a created one; else the default font. A null name gives
    // the default font.
    CQFont* FindFont(const char* pszName, int iSize, uint32_t uiFlags);

    uint32_t GetFontCount() const { return uint32_t(m_kFonts.size()); }
    CQFont* GetFontAt(uint32_t uiIndex) const { return uiIndex < m_kFonts.size() ? m_kFonts[uiIndex] : nullptr; }
    CQFont* GetDefaultFont() const { return m_pDefaultFont; }

protected:
    void AddFont(CQFont* pFont) { m_kFonts.push_back(pFont); }

    std::vector<CQFont*> m_kFonts;
    CQFont* m_pDefaultFont = nullptr;   // one of m_kFonts
};

// The program's font cache; null until the game makes one. Not owned.
extern CQFontCache* g_pFontCache;

// FindFont of the program's font cache; null without one.
CQFont* FindCachedFont(const char* pszName, int iSize, uint32_t uiFlags);
