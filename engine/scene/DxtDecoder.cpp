/*
 * Expands DXT blocks of 4x4 pixels into RGBA bytes. Decode checks the source, creates an RGBA32
 * result with the same number of levels and walks each level block by block; DecodeBlock expands
 * one block into a 64-byte buffer, from which the part inside the level is copied out. Colours
 * come from DecodeColors for all three kinds, and DXT3 and DXT5 then replace the alpha it wrote.
 * The only state is the alpha table, filled by the constructor and read-only afterwards.
 */
#include "engine/scene/DxtDecoder.h"

#include <cstring>

#include "engine/scene/NiPixelData.h"

DxtDecoder::DxtDecoder()
{
    for (uint32_t i = 0; i < 256; i++)
    {
        // Byte 0xA3 (163), for example, fills entries 326 and 327 with 3 * 255 / 15 = 51 and 10 *
        // 255 / 15 = 170.
        m_aucAlpha4[i * 2] = (uint8_t)((i & 0x0F) * 255 / 15);
        m_aucAlpha4[i * 2 + 1] = (uint8_t)((i >> 4) * 255 / 15);
    }
}

void DxtDecoder::DecodeColors(const uint8_t* pucBlock, bool bFourColors, uint8_t* pucRGBA) const
{
    const uint32_t uiC0 = pucBlock[0] | (pucBlock[1] << 8);
    const uint32_t uiC1 = pucBlock[2] | (pucBlock[3] << 8);
    uint8_t aucColor[4][4];
    const uint32_t auiEnd[2] = {uiC0, uiC1};
    for (uint32_t e = 0; e < 2; e++)
    {
        // Endpoints are 5-6-5 values, so white (0xFFFF) widens to 248, 252, 248 and not to 255.
        aucColor[e][0] = (uint8_t)(((auiEnd[e] >> 11) & 0x1F) << 3);
        aucColor[e][1] = (uint8_t)(((auiEnd[e] >> 5) & 0x3F) << 2);
        aucColor[e][2] = (uint8_t)((auiEnd[e] & 0x1F) << 3);
        aucColor[e][3] = 255;
    }
    for (uint32_t c = 0; c < 3; c++)
    {
        const uint32_t a = aucColor[0][c], b = aucColor[1][c];
        // With endpoint values 248 and 0, four-colour mode gives 165 and 82 for entries 2 and 3;
        // the other mode gives 124 for both.
        if (bFourColors)
        {
            aucColor[2][c] = (uint8_t)((2 * a + b) / 3);
            aucColor[3][c] = (uint8_t)((a + 2 * b) / 3);
        }
        else
            aucColor[2][c] = aucColor[3][c] = (uint8_t)((a + b) >> 1);
    }
    aucColor[2][3] = 255;
    // In three-colour mode index 3 means a transparent pixel, though its colour is still the
    // midpoint.
    aucColor[3][3] = bFourColors ? 255 : 0;
    // Two bits per pixel, with the first pixel in the lowest bits.
    const uint32_t uiIndices = pucBlock[4] | (pucBlock[5] << 8) | (pucBlock[6] << 16) | ((uint32_t)pucBlock[7] << 24);
    for (uint32_t i = 0; i < 16; i++)
        std::memcpy(pucRGBA + i * 4, aucColor[(uiIndices >> (2 * i)) & 3], 4);
}

void DxtDecoder::DecodeBlock(uint32_t eKind, const uint8_t* pucBlock, uint8_t* pucRGBA) const
{
    if (eKind == NiPixelLayout::LAYOUT_DXT1)
    {
        // DXT1 has no mode bit: the order of the endpoints selects four colours or three plus
        // transparent. Equal endpoints take the second mode.
        const uint32_t uiC0 = pucBlock[0] | (pucBlock[1] << 8);
        const uint32_t uiC1 = pucBlock[2] | (pucBlock[3] << 8);
        DecodeColors(pucBlock, uiC0 > uiC1, pucRGBA);
        return;
    }
    // In 16-byte blocks the alpha half comes first and the colours start at byte 8. Colours must
    // be decoded first, because they set every pixel's alpha, which the code below then
    // overwrites.
    DecodeColors(pucBlock + 8, true, pucRGBA);
    if (eKind == NiPixelLayout::LAYOUT_DXT3)
    {
        // Pixel 5, for example, takes the high nibble of byte 2.
        for (uint32_t i = 0; i < 16; i++)
            pucRGBA[i * 4 + 3] = m_aucAlpha4[pucBlock[i / 2] * 2 + (i & 1)];
        return;
    }
    const uint32_t a0 = pucBlock[0], a1 = pucBlock[1];
    uint8_t aucAlpha[8] = {(uint8_t)a0, (uint8_t)a1};
    // The order of the two alphas picks the mode. For 255 and 0 there are six steps between them,
    // the first being 6 * 255 / 7 = 218; otherwise there are four steps, and entries 6 and 7 are
    // fixed at 0 and 255.
    if (a0 > a1)
    {
        for (uint32_t i = 1; i <= 6; i++)
            aucAlpha[i + 1] = (uint8_t)(((7 - i) * a0 + i * a1) / 7);
    }
    else
    {
        for (uint32_t i = 1; i <= 4; i++)
            aucAlpha[i + 1] = (uint8_t)(((5 - i) * a0 + i * a1) / 5);
        aucAlpha[6] = 0;
        aucAlpha[7] = 255;
    }
    // Sixteen 3-bit indices fill 48 bits, which is why they are gathered in a 64-bit value.
    uint64_t uBits = 0;
    for (uint32_t i = 0; i < 6; i++)
        uBits |= (uint64_t)pucBlock[2 + i] << (8 * i);
    for (uint32_t i = 0; i < 16; i++)
        pucRGBA[i * 4 + 3] = aucAlpha[(uBits >> (3 * i)) & 7];
}

RefPtr<NiPixelData> DxtDecoder::Decode(const NiPixelData& kSource) const
{
    const uint32_t eKind = kSource.GetLayout().m_eKind;
    if (!kSource.GetLayout().IsCompressed() || !kSource.GetPixels(0))
        return nullptr;
    NiPixelDataPtr spResult = NiPixelData::Create(kSource.GetWidth(0), kSource.GetHeight(0), NiPixelLayout::RGBA32,
                                                  kSource.GetNumMipmapLevels());
    if (!spResult)
        return nullptr;
    const uint32_t uiBlockBytes = eKind == NiPixelLayout::LAYOUT_DXT1 ? 8 : 16;
    for (uint32_t uiLevel = 0; uiLevel < kSource.GetNumMipmapLevels(); uiLevel++)
    {
        const uint32_t uiWidth = kSource.GetWidth(uiLevel), uiHeight = kSource.GetHeight(uiLevel);
        // The result's levels follow the chain rule; a source loaded from a
        // file may list other sizes, which are refused.
        if (spResult->GetWidth(uiLevel) != uiWidth || spResult->GetHeight(uiLevel) != uiHeight)
            return nullptr;
        const uint8_t* pucBlock = kSource.GetPixels(uiLevel);
        uint8_t* pucDest = spResult->GetPixels(uiLevel);
        const size_t uPitch = (size_t)uiWidth * 4;
        uint8_t aucTexels[64];
        for (uint32_t by = 0; by < uiHeight; by += 4)
        {
            // The source advances a whole block even when the level ends inside it: a level 6
            // pixels wide uses two blocks per row, and the second supplies two columns.
            for (uint32_t bx = 0; bx < uiWidth; bx += 4, pucBlock += uiBlockBytes)
            {
                DecodeBlock(eKind, pucBlock, aucTexels);
                // Edge blocks keep only the columns and rows inside the level.
                const uint32_t uiColumns = uiWidth - bx < 4 ? uiWidth - bx : 4;
                const uint32_t uiRows = uiHeight - by < 4 ? uiHeight - by : 4;
                for (uint32_t r = 0; r < uiRows; r++)
                    std::memcpy(pucDest + (by + r) * uPitch + (size_t)bx * 4, aucTexels + r * 16, uiColumns * 4);
            }
        }
    }
    return spResult;
}
