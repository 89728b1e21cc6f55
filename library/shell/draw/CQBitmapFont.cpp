/*
 * Reads a bitmap font file into a map from 16-bit character codes to glyphs and measures text by
 * adding up their widths. Load brings the whole file into memory and passes it to LoadFromMemory,
 * which checks the header, then walks the range records and the glyphs each points to. Results
 * gather in locals and reach the members only at the end, so a rejected file leaves the font as it
 * was. Characters without a glyph add no width.
 */
#include "library/shell/draw/CQBitmapFont.h"

#include <cmath>
#include <cstring>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"

namespace
{
// Little-endian reads inside one buffer; a read past its end fails and
// leaves the cursor failed, so a short file never yields stale values.
class FontFileReader
{
public:
    FontFileReader(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) {}

    // An offset equal to the size is accepted, but any read of a byte there fails. A good seek
    // does not revive a reader that has already failed.
    bool Seek(size_t uOffset)
    {
        if (uOffset > m_uSize)
            return m_bOk = false;
        m_uPos = uOffset;
        return m_bOk;
    }
    // Written as a subtraction so that a huge count cannot overflow; m_uPos never passes m_uSize,
    // so the difference cannot wrap.
    bool CanRead(size_t uCount) const { return m_bOk && uCount <= m_uSize - m_uPos; }
    uint16_t U16()
    {
        uint8_t a[2] = {};
        Bytes(a, 2);
        return uint16_t(a[0] | (a[1] << 8));
    }
    uint32_t U32()
    {
        uint8_t a[4] = {};
        Bytes(a, 4);
        return uint32_t(a[0]) | (uint32_t(a[1]) << 8) | (uint32_t(a[2]) << 16) | (uint32_t(a[3]) << 24);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        memcpy(&f, &u, 4);
        return f;
    }
    bool Bytes(void* pOut, size_t uCount)
    {
        // An empty read must not touch pOut, which may be null when it comes from an empty vector.
        if (uCount == 0)
            return m_bOk;
        if (!CanRead(uCount))
        {
            m_bOk = false;
            memset(pOut, 0, uCount);
            return false;
        }
        memcpy(pOut, m_pData + m_uPos, uCount);
        m_uPos += uCount;
        return true;
    }
    bool IsOk() const { return m_bOk; }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uPos = 0;
    bool m_bOk = true;
};

// Widths a glyph of the interface can have; NaN and infinities fail too.
bool IsSaneWidth(float f)
{
    return std::isfinite(f) && std::fabs(f) <= 65536.0f;
}
}  // namespace

// The pointer aims into the map and is good only until a later load replaces the glyphs.
const TBitmapGlyph* CQBitmapFont::FindGlyph(char16_t cCharacter) const
{
    auto it = m_kGlyphs.find(static_cast<uint16_t>(cCharacter));
    return it == m_kGlyphs.end() ? nullptr : &it->second;
}

int CQBitmapFont::GetCharWidth(char16_t cCharacter)
{
    const TBitmapGlyph* pGlyph = FindGlyph(cCharacter);
    // Includes the trail, unlike the last character in GetTextWidth. Widths 1, 6.3 and 1.4 add up
    // to 8.7 and round to 9.
    return pGlyph ? static_cast<int>(pGlyph->m_fLead + pGlyph->m_fBody + pGlyph->m_fTrail + 0.5f) : 0;
}

float CQBitmapFont::MeasureText(const char16_t* pText, int iCount)
{
    // A count of 0 measures nothing here, whereas GetTextWidth takes 0 as the whole string.
    if (!pText || iCount <= 0)
        return 0.0f;
    return static_cast<float>(GetTextWidth(pText, iCount));
}

float CQBitmapFont::GetCharWidth()
{
    return static_cast<float>(GetCharWidth(u'W'));
}

int CQBitmapFont::GetTextWidth(const char16_t* pszText, int iCount)
{
    if (!pszText)
        return 0;
    int iLength = 0;
    // Stops at the terminator even when iCount is larger; a negative count gives length 0.
    while (pszText[iLength] && (iCount == 0 || iLength < iCount))
        ++iLength;
    // Fractions are kept until one rounding at the end. Two glyphs of lead 1, body 5 and trail 2
    // measure 6 + 2 + 6 = 14, not 16.
    float fWidth = 0.0f;
    for (int i = 0; i < iLength; ++i)
    {
        const TBitmapGlyph* pGlyph = FindGlyph(pszText[i]);
        if (!pGlyph)
            continue;
        fWidth += pGlyph->m_fLead + pGlyph->m_fBody;
        // The last counted character's trail is not part of the text.
        if (i + 1 < iLength)
            fWidth += pGlyph->m_fTrail;
    }
    return static_cast<int>(fWidth + 0.5f);
}

bool CQBitmapFont::Load(const char* pszPath)
{
    if (!g_Files || !pszPath)
        return false;
    CQFile* pFile = g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_READ);
    if (!pFile)
        return false;
    const uint32_t uSize = pFile->GetSize();
    std::vector<uint8_t> kBytes;
    uint32_t uRead = 0;
    // A size outside the limits leaves kBytes empty, which fails below once the file is closed.
    if (uSize >= HEADER_SIZE && uSize <= MAX_FILE_SIZE)
    {
        kBytes.resize(uSize);
        pFile->Read(kBytes.data(), uSize, &uRead);
    }
    delete pFile;
    if (uRead != uSize || kBytes.empty())
        return false;
    return LoadFromMemory(kBytes.data(), kBytes.size());
}

bool CQBitmapFont::LoadFromMemory(const uint8_t* pData, size_t uSize)
{
    if (!pData || uSize < HEADER_SIZE || uSize > MAX_FILE_SIZE)
        return false;
    FontFileReader kReader(pData, uSize);
    if (kReader.U32() != MAGIC)
        return false;
    const int32_t iVersion = kReader.I32();
    const uint32_t uFlags = kReader.U32();
    const uint16_t uFontSize = kReader.U16();
    const uint16_t uRanges = kReader.U16();
    char16_t acFace[FACE_UNITS];
    for (char16_t& c : acFace)
        c = kReader.U16();
    const uint16_t uLineHeight = kReader.U16();
    int32_t aiMetrics[3];
    for (int32_t& i : aiMetrics)
        i = kReader.I32();
    // The fields read so far fill the header exactly: 4 + 4 + 4 + 2 + 2 + 100 + 2 + 12 = 130
    // bytes.
    if (!kReader.IsOk())
        return false;
    // A file without ranges is accepted, but nothing of it is taken over.
    if (uRanges == 0)
        return true;

    int iFaceLength = 0;
    while (iFaceLength < int(FACE_UNITS) && acFace[iFaceLength])
        ++iFaceLength;
    if (iFaceLength == int(FACE_UNITS))
        return false;   // no terminator inside the 50 units

    // Versions above 1 store the three widths as floats, the others as 32-bit integers.
    const bool bFloatWidths = iVersion > 1;
    std::unordered_map<uint16_t, TBitmapGlyph> kGlyphs;
    size_t uBitmapBytes = 0;
    for (uint32_t r = 0; r < uRanges; ++r)
    {
        // Range records follow the header directly: record 2 starts at 130 + 2 * 8 = 146.
        if (!kReader.Seek(HEADER_SIZE + size_t(r) * RANGE_SIZE))
            return false;
        const uint32_t uFirst = kReader.U16();
        const uint32_t uEnd = kReader.U16();
        const uint32_t uOffset = kReader.U32();
        // uEnd is a 16-bit value, so it never exceeds 65,536.
        if (!kReader.IsOk() || uFirst >= uEnd)
            return false;
        // Glyphs lie at their own file offset, apart from the records. They follow one another
        // with varying lengths, so each must be read to find the next.
        FontFileReader kGlyphReader(pData, uSize);
        if (!kGlyphReader.Seek(uOffset))
            return false;
        for (uint32_t c = uFirst; c < uEnd; ++c)
        {
            TBitmapGlyph kGlyph;
            kGlyph.m_uCode = static_cast<uint16_t>(c);
            int32_t iBody;
            if (bFloatWidths)
            {
                kGlyph.m_fLead = kGlyphReader.F32();
                kGlyph.m_fBody = kGlyphReader.F32();
                kGlyph.m_fTrail = kGlyphReader.F32();
                // A read past the end yields zeros, which pass this test; IsOk below catches it.
                if (!IsSaneWidth(kGlyph.m_fLead) || !IsSaneWidth(kGlyph.m_fBody) || !IsSaneWidth(kGlyph.m_fTrail))
                    return false;
                iBody = static_cast<int32_t>(std::lround(kGlyph.m_fBody));
            }
            else
            {
                const int32_t iLead = kGlyphReader.I32();
                iBody = kGlyphReader.I32();
                const int32_t iTrail = kGlyphReader.I32();
                // Widened to 64 bits because the absolute value of the lowest 32-bit integer does
                // not fit in 32.
                if (std::abs(int64_t(iLead)) > 65536 || std::abs(int64_t(iBody)) > 65536 ||
                    std::abs(int64_t(iTrail)) > 65536)
                    return false;
                kGlyph.m_fLead = float(iLead);
                kGlyph.m_fBody = float(iBody);
                kGlyph.m_fTrail = float(iTrail);
            }
            // Lead and trail may be negative, but a negative body would turn into an enormous byte
            // count.
            if (!kGlyphReader.IsOk() || iBody < 0)
                return false;
            // One byte per pixel: size 12 with a body of 7 takes 84 bytes.
            const size_t uBytes = size_t(uFontSize) * size_t(iBody);
            uBitmapBytes += uBytes;
            // The total runs over all ranges, because several may point at the same bytes and so
            // expand a small file. Both limits are tested before the resize allocates.
            if (uBitmapBytes > MAX_BITMAP_BYTES || !kGlyphReader.CanRead(uBytes))
                return false;
            kGlyph.m_kBitmap.resize(uBytes);
            kGlyphReader.Bytes(kGlyph.m_kBitmap.data(), uBytes);
            // A character read twice keeps the later glyph.
            kGlyphs[kGlyph.m_uCode] = std::move(kGlyph);
        }
    }

    // Nothing can be rejected from here on, so the members change together.
    m_uSize = uFontSize;
    m_uLineHeight = uLineHeight;
    memcpy(m_aiMetrics, aiMetrics, sizeof(m_aiMetrics));
    // The sense is inverted: a clear bit 0 in the file sets the style bit.
    if ((uFlags & 1u) == 0)
        m_uStyleFlags |= QFONT_STYLE_BIT0;
    m_strFaceName = CQString::FromWide(acFace);
    m_kGlyphs = std::move(kGlyphs);
    return true;
}

QCLASS_REGISTER(CQBitmapFont, CQFont)
