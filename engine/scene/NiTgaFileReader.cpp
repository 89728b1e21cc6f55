/*
 * Decodes targa images into the pixel layouts of the engine. ParseHeader reads the fixed header
 * into members, refuses combinations the later steps can't handle and picks the destination
 * layout. ParsePixels then reads the colour map, unpacks run-length data when needed and passes
 * rows to ConvertRow, which reorders channels or rebases palette indices. Those two methods trust
 * the members set by the header step, so a successful ParseHeader must come first. Input is
 * consumed strictly in file order: header, image id, colour map, pixels.
 */
#include "engine/scene/NiTgaFileReader.h"

#include <cstring>

#include "engine/scene/NiImageInput.h"
#include "engine/scene/NiPixelData.h"

namespace
{
enum : uint32_t
{
    TGA_MAPPED = 1,
    TGA_TRUE_COLOR = 2,
    TGA_GREY = 3,
    TGA_RLE = 8,   // added to the three types above
};
// Upper limit for a colour map's first index plus its length; ParseHeader refuses maps that end
// beyond it.
constexpr uint32_t MAX_MAP_END = 16382;
constexpr uint8_t TOP_DOWN = 0x20;
// One repeat packet of 128 pixels takes a header byte and one pixel value.
constexpr uint64_t MAX_PIXELS_PER_BYTE = 64;

// Depth 15 would divide down to 1, yet such pixels fill two bytes. Depth 4 gives 0, so callers
// must handle packed indices themselves.
uint32_t BytesPerPixel(uint32_t uiDepth)
{
    return uiDepth == 15 ? 2 : uiDepth / 8;
}
} // namespace

bool NiTgaFileReader::AcceptsExtension(const char* pcExtension) const
{
    static const char* const s_apcList[] = {".tga", ".targa", nullptr};
    return ImageExtensionIn(pcExtension, s_apcList);
}

// Five bits per channel land in the top of the output byte, low three bits zero; the casts drop
// the unused top bit and the overflow. Low 0x1F with high 0x7C gives 248, 0, 248.
void NiTgaFileReader::Convert1555(uint8_t ucLow, uint8_t ucHigh, uint8_t* pucRGB)
{
    pucRGB[0] = (uint8_t)((ucHigh & 0xFC) << 1);
    pucRGB[1] = (uint8_t)(((ucLow >> 2) & 0x38) | (ucHigh << 6));
    pucRGB[2] = (uint8_t)(ucLow << 3);
}

bool NiTgaFileReader::ParseHeader(NiImageInput& kInput)
{
    m_uiIdLength = kInput.ReadU8();
    m_uiMapType = kInput.ReadU8();
    m_uiImageType = kInput.ReadU8();
    m_uiMapFirst = kInput.ReadU16();
    m_uiMapLength = kInput.ReadU16();
    m_uiMapEntrySize = kInput.ReadU8();
    kInput.ReadU16();   // x origin
    kInput.ReadU16();   // y origin
    m_uiWidth = kInput.ReadU16();
    m_uiHeight = kInput.ReadU16();
    m_uiDepth = kInput.ReadU8();
    const uint8_t ucDescriptor = kInput.ReadU8();
    // The image id lies between the header and the colour map, so it has to be passed over before
    // ReadColorMap can start at the right byte.
    kInput.Skip(m_uiIdLength);
    // One test here covers the reads above; nothing read so far has been used except the id
    // length. Zero sizes are refused because ParsePixels divides by the height.
    if (kInput.HasFailed() || !m_uiWidth || !m_uiHeight)
        return false;
    m_bTopDown = (ucDescriptor & TOP_DOWN) != 0;

    const uint32_t uiType = m_uiImageType & ~TGA_RLE;
    // Only bits 0, 1 and 3 may be set. Type 9 becomes 1 and passes as run-length colour-mapped; 5
    // fails on bit 2, and 8 fails because no base type remains.
    if ((m_uiImageType & ~0xBu) || uiType < TGA_MAPPED || uiType > TGA_GREY)
        return false;
    const bool bMapped = uiType == TGA_MAPPED;
    switch (m_uiDepth)
    {
    case 4:
        // Packed indices: two pixels a byte, whole bytes per row, never run-length.
        if (!bMapped || (m_uiWidth & 1) || (m_uiImageType & TGA_RLE))
            return false;
        break;
    case 8:
    case 15:
    case 16: break;
    case 24:
    case 32:
        // Indices of 24 or 32 bits fit no palettised layout.
        if (bMapped)
            return false;
        break;
    default: return false;
    }
    // ConvertRow dereferences the colour map for 16-bit indices, so a mapped image without one
    // must stop here.
    if (bMapped && !m_uiMapType)
        return false;
    if (m_uiMapType && (m_uiMapFirst + m_uiMapLength > MAX_MAP_END ||
                        (m_uiMapEntrySize != 8 && m_uiMapEntrySize != 15 && m_uiMapEntrySize != 16 &&
                         m_uiMapEntrySize != 24 && m_uiMapEntrySize != 32)))
        return false;

    const bool bAlpha = (bMapped ? m_uiMapEntrySize : m_uiDepth) == 32;
    // 15- and 16-bit indices don't fit a palettised layout, so they are expanded to colours. Alpha
    // follows the map entries for mapped images and the pixel depth otherwise; ConvertRow must
    // write the same number of bytes per pixel as chosen here.
    if (!bMapped || m_uiDepth >= 15)
        m_kLayout = bAlpha ? NiPixelLayout::RGBA32 : NiPixelLayout::RGB24;
    else if (m_uiDepth == 4)
        m_kLayout = bAlpha ? NiPixelLayout::PALA4 : NiPixelLayout::PAL4;
    else
        m_kLayout = bAlpha ? NiPixelLayout::PALA8 : NiPixelLayout::PAL8;
    m_uiLevels = 1;
    m_bMipmap = false;
    return true;
}

// Returns null when the input is too short for the map. Entries of 24 and 32 bits are stored blue
// first, hence the swapped positions; only 32-bit entries bring their own alpha.
NiPalette* NiTgaFileReader::ReadColorMap(NiImageInput& kInput) const
{
    const uint32_t uiEntryBytes = BytesPerPixel(m_uiMapEntrySize);
    const uint8_t* pucMap = kInput.Take((uint64_t)m_uiMapLength * uiEntryBytes);
    if (!pucMap)
        return nullptr;
    NiPalette* pkPalette = new NiPalette(m_uiMapLength, m_uiMapEntrySize == 32, nullptr);
    NiPalette::Entry* pkEntries = pkPalette->GetEntries();
    for (uint32_t i = 0; i < m_uiMapLength; i++, pucMap += uiEntryBytes)
    {
        uint8_t aucRGB[3];
        switch (m_uiMapEntrySize)
        {
        case 8: pkEntries[i] = {pucMap[0], pucMap[0], pucMap[0], 255}; break;
        case 15:
        case 16:
            Convert1555(pucMap[0], pucMap[1], aucRGB);
            pkEntries[i] = {aucRGB[0], aucRGB[1], aucRGB[2], 255};
            break;
        case 24: pkEntries[i] = {pucMap[2], pucMap[1], pucMap[0], 255}; break;
        default: pkEntries[i] = {pucMap[2], pucMap[1], pucMap[0], pucMap[3]}; break;
        }
    }
    return pkPalette;
}

bool NiTgaFileReader::ParsePixels(NiImageInput& kInput, NiPixelData& kData)
{
    NiPalettePtr spMap;
    if (m_uiMapType)
    {
        // Read even if the image itself isn't mapped, since the map still stands before the
        // pixels. It is attached to the pixel data only for palettised layouts; otherwise it just
        // serves as a lookup table.
        spMap = ReadColorMap(kInput);
        if (!spMap)
            return false;
    }
    const bool bMapped = (m_uiImageType & ~TGA_RLE) == TGA_MAPPED;
    if (bMapped && kData.GetLayout().IsPalettised())
        kData.SetPalette(spMap);

    const uint32_t uiPixelBytes = m_uiDepth == 4 ? 0 : BytesPerPixel(m_uiDepth);
    const uint64_t uRowBytes = m_uiDepth == 4 ? m_uiWidth / 2 : (uint64_t)m_uiWidth * uiPixelBytes;
    const uint64_t uImageBytes = uRowBytes * m_uiHeight;
    const uint8_t* pucRaw = nullptr;
    uint8_t* pucDecoded = nullptr;
    if (m_uiImageType & TGA_RLE)
    {
        // Checked before allocating, so a tiny file that claims a huge size can't cause a large
        // allocation.
        if ((uint64_t)m_uiWidth * m_uiHeight > kInput.GetRemaining() * MAX_PIXELS_PER_BYTE)
            return false;
        pucDecoded = static_cast<uint8_t*>(NiContainerAlloc((size_t)uImageBytes));
        // Packets run on across row ends.
        uint64_t uFilled = 0;
        while (uFilled < uImageBytes)
        {
            const uint8_t ucHeader = kInput.ReadU8();
            if (kInput.HasFailed())
                break;
            // A packet running past the last pixel ends with the image.
            uint64_t uCount = (ucHeader & 0x7F) + 1;
            // uiPixelBytes can't be 0 here because ParseHeader refuses run-length data at depth 4.
            // With 10 three-byte pixels left, a packet of 128 is cut to 10, which also keeps a
            // literal packet from reading 384 bytes where 30 are wanted.
            if (uCount * uiPixelBytes > uImageBytes - uFilled)
                uCount = (uImageBytes - uFilled) / uiPixelBytes;
            const uint64_t uBytes = uCount * uiPixelBytes;
            if (ucHeader & 0x80)
            {
                const uint8_t* pucValue = kInput.Take(uiPixelBytes);
                if (!pucValue)
                    break;
                for (uint64_t i = 0; i < uCount; i++)
                    std::memcpy(pucDecoded + uFilled + i * uiPixelBytes, pucValue, uiPixelBytes);
            }
            else
            {
                const uint8_t* pucValues = kInput.Take(uBytes);
                if (!pucValues)
                    break;
                std::memcpy(pucDecoded + uFilled, pucValues, (size_t)uBytes);
            }
            uFilled += uBytes;
        }
        // Reached short only when the input ran out; the partly filled buffer is given back and
        // the load fails.
        if (uFilled < uImageBytes)
        {
            NiContainerFree(pucDecoded);
            return false;
        }
        pucRaw = pucDecoded;
    }
    else
    {
        pucRaw = kInput.Take(uImageBytes);
        if (!pucRaw)
            return false;
    }

    const uint64_t uDestPitch = kData.GetSizeInBytes(0) / m_uiHeight;
    bool bResult = true;
    for (uint32_t y = 0; bResult && y < m_uiHeight; y++)
    {
        // Rows are stored top first in memory. In a bottom-up file of height 4, source row 0 goes
        // to destination row 3.
        uint8_t* pucDest = kData.GetPixels(0) + (m_bTopDown ? y : m_uiHeight - 1 - y) * uDestPitch;
        bResult = ConvertRow(pucRaw + y * uRowBytes, pucDest, spMap);
    }
    NiContainerFree(pucDecoded);
    return bResult;
}

// Converts one row and returns false as soon as an index falls outside the colour map; pixels
// before it have already been written.
bool NiTgaFileReader::ConvertRow(const uint8_t* pucSource, uint8_t* pucDest, const NiPalette* pkMap) const
{
    const bool bMapped = (m_uiImageType & ~TGA_RLE) == TGA_MAPPED;
    switch (m_uiDepth)
    {
    case 4:
        // Two indices a byte, high nibble first, each naming an entry of the
        // colour map.
        for (uint32_t x = 0; x < m_uiWidth / 2; x++)
        {
            // The palette starts at entry 0, so the first map index is subtracted. An index below
            // it wraps to a huge unsigned value and fails the range test. With first 2 and length
            // 6, byte 0x35 becomes 0x13.
            const uint32_t uiHigh = (uint32_t)(pucSource[x] >> 4) - m_uiMapFirst;
            const uint32_t uiLow = (uint32_t)(pucSource[x] & 15) - m_uiMapFirst;
            if (uiHigh >= m_uiMapLength || uiLow >= m_uiMapLength)
                return false;
            pucDest[x] = (uint8_t)(uiHigh << 4 | uiLow);
        }
        return true;
    case 8:
        for (uint32_t x = 0; x < m_uiWidth; x++)
        {
            if (bMapped)
            {
                // Indices must name an entry of the colour map.
                const uint32_t uiIndex = (uint32_t)pucSource[x] - m_uiMapFirst;
                if (pucSource[x] < m_uiMapFirst || uiIndex >= m_uiMapLength)
                    return false;
                pucDest[x] = (uint8_t)uiIndex;
            }
            else
                pucDest[x * 3] = pucDest[x * 3 + 1] = pucDest[x * 3 + 2] = pucSource[x];
        }
        return true;
    case 15:
    case 16:
    {
        // Must agree with the RGBA32 or RGB24 choice made in ParseHeader, because this step size
        // also decides where the next pixel is written.
        const uint32_t uiDestBytes = (bMapped && pkMap->GetHasAlpha()) ? 4 : 3;
        for (uint32_t x = 0; x < m_uiWidth; x++, pucDest += uiDestBytes)
        {
            const uint8_t ucLow = pucSource[x * 2], ucHigh = pucSource[x * 2 + 1];
            if (!bMapped)
            {
                Convert1555(ucLow, ucHigh, pucDest);
                continue;
            }
            const uint32_t uiValue = (uint32_t)ucLow | ((uint32_t)ucHigh << 8);
            if (uiValue < m_uiMapFirst || uiValue - m_uiMapFirst >= m_uiMapLength)
                return false;
            const NiPalette::Entry& kEntry = pkMap->GetEntries()[uiValue - m_uiMapFirst];
            pucDest[0] = kEntry.m_ucRed;
            pucDest[1] = kEntry.m_ucGreen;
            pucDest[2] = kEntry.m_ucBlue;
            if (uiDestBytes == 4)
                pucDest[3] = kEntry.m_ucAlpha;
        }
        return true;
    }
    case 24:
        for (uint32_t x = 0; x < m_uiWidth; x++)
        {
            pucDest[x * 3] = pucSource[x * 3 + 2];
            pucDest[x * 3 + 1] = pucSource[x * 3 + 1];
            pucDest[x * 3 + 2] = pucSource[x * 3];
        }
        return true;
    default:
        for (uint32_t x = 0; x < m_uiWidth; x++)
        {
            pucDest[x * 4] = pucSource[x * 4 + 2];
            pucDest[x * 4 + 1] = pucSource[x * 4 + 1];
            pucDest[x * 4 + 2] = pucSource[x * 4];
            pucDest[x * 4 + 3] = pucSource[x * 4 + 3];
        }
        return true;
    }
}

// Compares the size claimed by the header with the bytes left. For run-length data it is only a
// lower bound: 256 pixels need at least 4 bytes. The colour map isn't counted.
bool NiTgaFileReader::DataCanHold(uint64_t uRemaining) const
{
    const uint64_t uPixels = (uint64_t)m_uiWidth * m_uiHeight;
    if (m_uiImageType & TGA_RLE)
        return uPixels <= uRemaining * MAX_PIXELS_PER_BYTE;
    return (m_uiDepth == 4 ? uPixels / 2 : uPixels * BytesPerPixel(m_uiDepth)) <= uRemaining;
}
