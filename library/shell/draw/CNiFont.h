#pragma once
// The toolkit's font on this renderer: a request (name, size in points, bold
// and italic flags) that a substitution file may map to another face, size
// and weight, made into a FreeType font object; and the font cache that makes
// these fonts, installs the font folder's faces and passes device loss and
// reset on.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/foundation/CQString.h"
#include "library/shell/draw/CQFontCache.h"

class GpuFont;
class GpuSprite;
struct GpuRect;

// Request flags.
enum : uint32_t
{
    QFONT_FLAG_0 = 0x1,
    QFONT_BOLD = 0x2,
    QFONT_ITALIC = 0x4,
};

class CNiFont : public CQFont
{
    QCLASS_DECLARE(CNiFont)
public:
    using CQFont::GetCharWidth;

    CNiFont();
    CNiFont(int iSize, uint32_t uiFlags, const char* pszName);
    ~CNiFont() override;

    // Width of one character, measured only.
    int GetCharWidth(char16_t cCharacter) override;
    // Width of the first iCount characters (all of them for 0), trailing
    // spaces included.
    int GetTextWidth(const char16_t* pszText, int iCount) override;
    int GetSize() const override { return m_iSize; }
    int GetHeight() const override { return m_iLineHeight; }
    const char* GetName() const { return m_kName.GetText(); }
    bool IsFlag0Clear() const { return TestStyleBit0(); }
    bool IsItalic() const override { return (m_uStyleFlags & QFONT_ITALIC) != 0; }

    // Text layout's view.
    float MeasureText(const char16_t* pText, int iCount) override;
    float GetCharWidth() override;
    const char* GetFaceName() const override { return GetName(); }

    GpuFont* GetFontObject() const { return m_pkFont.get(); }

private:
    std::unique_ptr<GpuFont> m_pkFont;   // null when no face could be opened
    int m_iSize = 0;
    int m_iLineHeight = 0;
    CQString m_kName;
};

// What a request becomes through the substitution file: the face, the size
// in points and the weight. A missing file or section leaves the request.
struct TFontRequest
{
    CQString m_strFace;
    int m_iSize;
    bool m_bBold;
};
TFontRequest SubstituteFont(const CQString& strName, int iSize, bool bBold);

// Measures with the calculate-only flag first: nothing is drawn (and 0
// returned) when the text has no width; else the drawn height.
int DrawFontText(CNiFont* pFont, GpuSprite* pSprite, const char16_t* pszText, int iCount, GpuRect* pRect,
                 uint32_t uiFormat, uint32_t uiColor);

class CQNiFontCache : public CQFontCache
{
    QCLASS_DECLARE(CQNiFontCache)
public:
    CQNiFontCache();
    // Keeps the three texts program-wide, makes the default font ("Tahoma",
    // 12 points) and installs every file of the font folder.
    CQNiFontCache(const char* pszFontFolder, const char* pszLanguage, const char* pszSubstPath);
    // Removes the installed font files.
    ~CQNiFontCache() override;

    CQFont* CreateFont(const char* pszName, int iSize, uint32_t uiFlags) override;

    uint32_t GetPrivateFontCount() const { return uint32_t(m_kPrivateFonts.size()); }

private:
    void InstallFolder(const char* pszFontFolder);

    std::vector<int> m_kPrivateFonts;
};

// Device loss and reset for every CNiFont of the program's font cache.
void ReleaseFonts();
void ResetFonts();
bool AreFontsLost();
// The substitution file every new CNiFont reads.
void SetFontSubstitutionPath(const char* pszPath);
// MulDiv(points, 96, 72): 96 dots per inch.
int FontPixelHeight(int iPoints);
