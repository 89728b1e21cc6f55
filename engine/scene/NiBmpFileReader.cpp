/*
 * Reads uncompressed Windows bitmaps into an engine pixel layout in two steps. ParseHeader checks
 * the fixed headers and stores size, depth, colour count and row order; ParsePixels relies on
 * those members and continues from the same input position, through the colour table to the rows.
 * Along the way 4-bit indices are widened to bytes, rows are put top first and blue-first colours
 * are reordered to red first.
 */
#include "engine/scene/NiBmpFileReader.h"

#include <cstring>

#include "engine/scene/NiImageInput.h"
#include "engine/scene/NiPixelData.h"

namespace
{
constexpr uint16_t BMP_MAGIC = 0x4D42;   // "BM"
constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t MAX_COLORS = 256;
} // namespace

bool NiBmpFileReader::AcceptsExtension(const char* pcExtension) const
{
    static const char* const s_apcList[] = {".bmp", nullptr};
    return ImageExtensionIn(pcExtension, s_apcList);
}

bool NiBmpFileReader::ParseHeader(NiImageInput& kInput)
{
    if (kInput.ReadU16() != BMP_MAGIC)
        return false;
    kInput.ReadU32();   // file size
    kInput.ReadU16();
    kInput.ReadU16();
    m_uiDataOffset = kInput.ReadU32();
    m_uiInfoSize = kInput.ReadU32();
    const int32_t iWidth = kInput.ReadI32();
    const int32_t iHeight = kInput.ReadI32();
    kInput.ReadU16();   // planes
    m_uiBitCount = kInput.ReadU16();
    const uint32_t uiCompression = kInput.ReadU32();
    kInput.ReadU32();   // image size
    kInput.ReadU32();
    kInput.ReadU32();
    m_uiColorsUsed = kInput.ReadU32();
    kInput.ReadU32();   // colours important
    // One check after all the reads covers a header cut short at any field.
    if (kInput.HasFailed())
        return false;

    switch (m_uiBitCount)
    {
    // Both palettised depths end up with one index byte per pixel.
    case 4:
    case 8: m_kLayout = NiPixelLayout::PAL8; break;
    case 24: m_kLayout = NiPixelLayout::RGB24; break;
    case 32: m_kLayout = NiPixelLayout::RGBA32; break;
    default: return false;
    }
    // These two values mark run-length coded pixels, which the row loop cannot read.
    if (uiCompression == 1 || uiCompression == 2)
        return false;
    // INT32_MIN has no absolute value; a zero side has no pixels.
    if (iWidth <= 0 || iHeight == 0 || iHeight == INT32_MIN)
        return false;
    m_bTopDown = iHeight < 0;
    m_uiWidth = (uint32_t)iWidth;
    m_uiHeight = (uint32_t)(m_bTopDown ? -iHeight : iHeight);
    // Zero means a full table: 16 entries for 4 bits, 256 for 8 bits. For 24 and 32 bits it means
    // no table.
    if (m_uiColorsUsed == 0 && m_uiBitCount != 24 && m_uiBitCount != 32)
        m_uiColorsUsed = 1u << m_uiBitCount;
    // The palette holds 256 entries.
    if (m_uiBitCount <= 8 && m_uiColorsUsed > MAX_COLORS)
        return false;
    m_uiLevels = 1;
    m_bMipmap = false;
    return true;
}

bool NiBmpFileReader::ParsePixels(NiImageInput& kInput, NiPixelData& kData)
{
    // Longer info headers (V4, V5) come before the colour table.
    if (m_uiInfoSize > INFO_HEADER_SIZE && !kInput.Skip(m_uiInfoSize - INFO_HEADER_SIZE))
        return false;
    // Computed in 64 bits, since the colour count of a 24- or 32-bit file is not limited by
    // ParseHeader and times 4 could pass 32 bits.
    const uint64_t uTableBytes = (uint64_t)m_uiColorsUsed * 4;
    if (!kInput.CanRead(m_uiColorsUsed, 4))
        return false;
    if (m_uiBitCount <= 8)
    {
        // Starts as opaque black, so indices beyond the colours in the file still have a defined
        // entry.
        NiPalette::Entry akEntries[MAX_COLORS];
        for (uint32_t i = 0; i < MAX_COLORS; i++)
            akEntries[i] = {0, 0, 0, 255};
        const uint8_t* pucTable = kInput.Take(uTableBytes);
        // Table entries are blue, green, red and an unused byte; alpha is set to 255 in its place.
        for (uint32_t i = 0; i < m_uiColorsUsed; i++)
            akEntries[i] = {pucTable[i * 4 + 2], pucTable[i * 4 + 1], pucTable[i * 4], 255};
        kData.SetPalette(new NiPalette(MAX_COLORS, false, akEntries));
    }
    else
        kInput.Skip(uTableBytes);
    // Skips any gap before the pixels. With a 40-byte info header and 256 colours the table ends
    // at 14 + 40 + 1024 = 1078, so a data offset of 1080 skips 2 bytes. A smaller offset skips
    // nothing.
    const uint64_t uHeaderEnd = FILE_HEADER_SIZE + (uint64_t)(m_uiInfoSize > INFO_HEADER_SIZE ? m_uiInfoSize : INFO_HEADER_SIZE);
    if (m_uiDataOffset > uHeaderEnd + uTableBytes)
        kInput.Skip(m_uiDataOffset - uHeaderEnd - uTableBytes);

    // Two 4-bit pixels share a byte, and an odd last one takes a whole byte. Rows are padded to 4
    // bytes: 5 pixels take 3 bytes and a pitch of 4 at 4 bits, or 15 bytes and a pitch of 16 at 24
    // bits.
    const uint64_t uRowBytes = m_uiBitCount == 4 ? ((uint64_t)m_uiWidth + 1) / 2
                                                 : (uint64_t)m_uiWidth * (m_uiBitCount / 8);
    const uint64_t uPitch = (uRowBytes + 3) & ~3ull;
    // Checks all rows at once, so the Take calls in the loop stay within the input.
    if (!kInput.CanRead(m_uiHeight, uPitch))
        return false;
    const uint32_t uiPixelBytes = kData.GetBytesPerPixel();
    uint8_t* pucPixels = kData.GetPixels(0);
    const size_t uDestPitch = (size_t)m_uiWidth * uiPixelBytes;
    for (uint32_t uiRow = 0; uiRow < m_uiHeight; uiRow++)
    {
        const uint8_t* pucSource = kInput.Take(uPitch);
        // Bottom-up files store the last row of the picture first.
        uint8_t* pucDest = pucPixels + (m_bTopDown ? uiRow : m_uiHeight - 1 - uiRow) * uDestPitch;
        if (m_uiBitCount == 4)
        {
            // The high half of each byte is the left pixel of its pair.
            for (uint32_t x = 0; x < m_uiWidth; x++)
                pucDest[x] = (x & 1) ? (pucSource[x / 2] & 0x0F) : (pucSource[x / 2] >> 4);
        }
        else
            std::memcpy(pucDest, pucSource, uDestPitch);
        // Swaps the first and third byte in place; the fourth byte of a 32-bit pixel stays as it
        // was read.
        if (uiPixelBytes >= 3)
        {
            // Files store blue first.
            for (uint32_t x = 0; x < m_uiWidth; x++)
            {
                const uint8_t ucBlue = pucDest[x * uiPixelBytes];
                pucDest[x * uiPixelBytes] = pucDest[x * uiPixelBytes + 2];
                pucDest[x * uiPixelBytes + 2] = ucBlue;
            }
        }
    }
    return true;
}

bool NiBmpFileReader::DataCanHold(uint64_t uRemaining) const
{
    // Counts rows without padding, which makes this a lower bound; ParsePixels makes the exact
    // check. The product fits in 64 bits because both sides are below 2^31 and a pixel has at most
    // 4 bytes.
    const uint64_t uRowBytes = m_uiBitCount == 4 ? ((uint64_t)m_uiWidth + 1) / 2
                                                 : (uint64_t)m_uiWidth * (m_uiBitCount / 8);
    return uRowBytes * m_uiHeight <= uRemaining;
}
