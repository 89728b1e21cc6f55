#pragma once
// A font read from a bitmap font file ("tnof", little-endian): per character a
// glyph with lead, body and trail widths and a bitmap of size x body bytes.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "library/foundation/CQFontService.h"
#include "library/foundation/CQString.h"

struct TBitmapGlyph
{
    uint16_t m_uCode = 0;
    float m_fLead = 0.0f;
    float m_fBody = 0.0f;
    float m_fTrail = 0.0f;
    std::vector<uint8_t> m_kBitmap;   // size x body bytes
};

class CQBitmapFont : public CQFont
{
    QCLASS_DECLARE(CQBitmapFont)
public:
    using CQFont::GetCharWidth;

    // Layout of the file, for its reader and its writers.
    enum : uint32_t
    {
        MAGIC = 0x666F6E74u,   // "tnof"
        HEADER_SIZE = 130,
        FACE_UNITS = 50,
        RANGE_SIZE = 8,
        // Files and glyph bitmaps beyond these are not fonts of the interface.
        MAX_FILE_SIZE = 16u << 20,
        MAX_BITMAP_BYTES = 32u << 20,
    };

    CQBitmapFont() = default;
    ~CQBitmapFont() override = default;

    int GetCharWidth(char16_t cCharacter) override;
    int GetTextWidth(const char16_t* pszText, int iCount) override;
    int GetSize() const override { return m_uSize; }
    int GetHeight() const override { return m_uLineHeight; }
    const char* GetFaceName() const override { return m_strFaceName.GetText(); }
    int32_t GetMetric1() const override { return m_aiMetrics[0]; }
    int32_t GetMetric2() const override { return m_aiMetrics[1]; }

    float MeasureText(const char16_t* pText, int iCount) override;
    float GetCharWidth() override;

    // False for a missing file and for one that is not a bitmap font file;
    // the font is unchanged then.
    virtual bool Load(const char* pszPath);
    // The same from bytes in memory.
    bool LoadFromMemory(const uint8_t* pData, size_t uSize);

    const TBitmapGlyph* FindGlyph(char16_t cCharacter) const;
    // Files carry no bold flag; tests make bold fonts with this.
    void SetStyleFlagsForTest(uint32_t uFlags) { m_uStyleFlags = uFlags; }
    size_t GetGlyphCount() const { return m_kGlyphs.size(); }

private:
    uint16_t m_uSize = 0;
    uint16_t m_uLineHeight = 0;
    CQString m_strFaceName;
    int32_t m_aiMetrics[3] = {};
    std::unordered_map<uint16_t, TBitmapGlyph> m_kGlyphs;
};
