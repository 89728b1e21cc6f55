#pragma once
// The toolkit's font cache: the fonts made so far and the default font, made
// through the renderer's font class.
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

    // A new font owned by the cache; the base makes none.
    virtual CQFont* CreateFont(const char* pszName, int iSize, uint32_t uiFlags);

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
