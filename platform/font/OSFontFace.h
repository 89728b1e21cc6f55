#pragma once
// Font faces on FreeType: faces installed from memory for the program's
// lifetime, the system's faces, and a face opened at a pixel size that lays
// out and rasterises glyphs. Missing bold and italic styles are made from the
// regular face (emboldened outlines, a slanted transform).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Installs the faces of a font file held in memory (the bytes are copied).
// Returns a handle for OSRemoveFontMemResource, 0 when no face could be read.
int OSAddFontMemResource(const void* pData, size_t uSize);
void OSRemoveFontMemResource(int iHandle);

// The face used when a name matches nothing.
extern const char* const OS_DEFAULT_FONT_FACE;

struct OSGlyphImage
{
    int m_iLeft = 0;      // from the pen to the first column
    int m_iTop = 0;       // from the baseline up to the first row
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iAdvance = 0;   // pixels
    std::vector<uint8_t> m_kAlpha;   // m_iWidth x m_iHeight coverage, rows top first
};

class OSFontFace
{
public:
    // The face of that family name (without regard to case): memory faces
    // first, then the system's; the default face when none matches. The
    // pixel height is the em height. Null when no face at all can be read.
    static std::unique_ptr<OSFontFace> Open(const char* pszName, int iPixelHeight, bool bBold, bool bItalic);
    ~OSFontFace();
    OSFontFace(const OSFontFace&) = delete;
    OSFontFace& operator=(const OSFontFace&) = delete;

    int GetAscent() const { return m_iAscent; }
    int GetDescent() const { return m_iDescent; }
    // Ascent plus descent: the distance between lines.
    int GetHeight() const { return m_iAscent + m_iDescent; }
    int GetPixelHeight() const { return m_iPixelHeight; }
    bool IsSyntheticBold() const { return m_bSyntheticBold; }
    bool IsSyntheticItalic() const { return m_bSyntheticItalic; }
    const char* GetFamilyName() const;

    // Advance of a code point in pixels.
    int GetAdvance(uint32_t uiCodePoint);
    // False when the glyph cannot be loaded; blank glyphs have no pixels.
    bool RenderGlyph(uint32_t uiCodePoint, OSGlyphImage& kOut);

private:
    OSFontFace() = default;
    bool LoadGlyph(uint32_t uiCodePoint);

    struct TFaceData* m_pData = nullptr;
    int m_iPixelHeight = 0;
    int m_iAscent = 0;
    int m_iDescent = 0;
    bool m_bSyntheticBold = false;
    bool m_bSyntheticItalic = false;
};
