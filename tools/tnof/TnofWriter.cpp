/*
 * Renders a range of characters from a font file with FreeType and packs them into one
 * little-endian byte block. A header with the metrics, face name and character range comes first,
 * followed by three widths and a fixed-height bitmap per character. The same widths are also
 * collected in a list for the caller. The Put helpers append to the block, so the order of the
 * calls is the file layout.
 */
#include "tools/tnof/TnofWriter.h"

#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
void Put16(std::vector<uint8_t>& k, uint32_t u)
{
    // Low byte first whatever the host's byte order: 0x1234 becomes 34 12. Higher bits are
    // dropped.
    k.push_back(uint8_t(u));
    k.push_back(uint8_t(u >> 8));
}

void Put32(std::vector<uint8_t>& k, uint32_t u)
{
    Put16(k, u & 0xFFFF);
    Put16(k, u >> 16);
}

void PutFloat(std::vector<uint8_t>& k, float f)
{
    uint32_t u;
    // Copies the bit pattern of the float; a cast would convert the value instead.
    memcpy(&u, &f, 4);
    Put32(k, u);
}
}  // namespace

bool WriteTnofFont(const char* pszFacePath, const char* pszFaceName, int iPixelSize, uint16_t uFirst,
                   uint16_t uEnd, TTnofFont& kOut)
{
    FT_Library pLibrary = nullptr;
    if (FT_Init_FreeType(&pLibrary) != 0)
        return false;
    FT_Face pFace = nullptr;
    if (FT_New_Face(pLibrary, pszFacePath, 0, &pFace) != 0 || FT_Set_Pixel_Sizes(pFace, 0, FT_UInt(iPixelSize)) != 0)
    {
        // The face can be open already if only the size was refused, and it must be closed before
        // the library.
        if (pFace)
            FT_Done_Face(pFace);
        FT_Done_FreeType(pLibrary);
        return false;
    }
    // Reset only once the font is usable, so an early failure leaves the caller's object
    // unchanged.
    kOut = TTnofFont();
    // FreeType gives these metrics in 1/64 pixel, so 1216 >> 6 is 19 pixels.
    kOut.m_uLineHeight = uint16_t(pFace->size->metrics.height >> 6);
    const int iAscender = int(pFace->size->metrics.ascender >> 6);

    std::vector<uint8_t>& k = kOut.m_kBytes;
    Put32(k, 0x666F6E74u);   // "tnof"
    Put32(k, 2);             // float widths
    Put32(k, 1);
    Put16(k, uint32_t(iPixelSize));
    Put16(k, 1);             // one range
    std::u16string strFace;
    for (const char* p = pszFaceName; *p && strFace.size() < 49; ++p)
        strFace.push_back(char16_t(uint8_t(*p)));
    // The name field always has 50 units; the cut at 49 characters guarantees a closing zero.
    for (int i = 0; i < 50; ++i)
        Put16(k, i < int(strFace.size()) ? strFace[size_t(i)] : 0);
    Put16(k, kOut.m_uLineHeight);
    Put32(k, uint32_t(iAscender));
    Put32(k, uint32_t(int(pFace->size->metrics.descender >> 6)));
    Put32(k, uint32_t(int(pFace->size->metrics.max_advance >> 6)));
    Put16(k, uFirst);
    Put16(k, uEnd);
    // The offset just past this field, where the glyphs begin: 134 bytes are written so far, so it
    // holds 138.
    Put32(k, uint32_t(k.size() + 4));

    for (uint32_t c = uFirst; c < uEnd; ++c)
    {
        TTnofGlyphWidths kWidths{uint16_t(c), 0.0f, 0.0f, 0.0f};
        std::vector<uint8_t> kBitmap;
        // A character that fails to load still gets an entry, with zero widths and no bitmap, so
        // the range keeps its order.
        if (FT_Load_Char(pFace, c, FT_LOAD_RENDER) == 0)
        {
            const FT_GlyphSlot pGlyph = pFace->glyph;
            const FT_Bitmap& kSource = pGlyph->bitmap;
            // linearHoriAdvance is 16.16 fixed point, which keeps the fraction of a pixel.
            const float fAdvance = float(pGlyph->linearHoriAdvance) / 65536.0f;
            kWidths.m_fLead = float(pGlyph->bitmap_left);
            kWidths.m_fBody = float(kSource.width);
            // The three widths add up to the advance: 9.5 with lead 1 and body 7 leaves 1.5. The
            // trail can be negative.
            kWidths.m_fTrail = fAdvance - kWidths.m_fLead - kWidths.m_fBody;
            // Rows from the top of the line: the glyph's top sits at the ascender.
            kBitmap.assign(size_t(iPixelSize) * kSource.width, 0);
            for (unsigned r = 0; kSource.width > 0 && r < kSource.rows; ++r)
            {
                // With an ascender of 15 and a glyph top of 11 the first row lands on row 4. Rows
                // outside the cell are cut off.
                const int y = iAscender - pGlyph->bitmap_top + int(r);
                if (y < 0 || y >= iPixelSize)
                    continue;
                // Source rows lie pitch bytes apart, which may differ from the width, while the
                // target is packed tightly.
                memcpy(&kBitmap[size_t(y) * kSource.width], kSource.buffer + ptrdiff_t(r) * kSource.pitch,
                       kSource.width);
            }
        }
        PutFloat(k, kWidths.m_fLead);
        PutFloat(k, kWidths.m_fBody);
        PutFloat(k, kWidths.m_fTrail);
        // The bitmap has no length field; its size is the pixel size times the body width, such as
        // 16 * 7 = 112 bytes.
        k.insert(k.end(), kBitmap.begin(), kBitmap.end());
        kOut.m_kWidths.push_back(kWidths);
    }
    FT_Done_Face(pFace);
    FT_Done_FreeType(pLibrary);
    return true;
}
