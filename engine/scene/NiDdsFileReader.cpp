/*
 * Reads two-dimensional DDS textures, either DXT-compressed or plain RGB with 16, 24 or 32 bits.
 * ParseHeader must succeed first: it fills the size, the level count and two layouts, one for the
 * pixels as stored and one for the pixels as delivered. DataCanHold and ParsePixels then work from
 * those members. Where the two layouts match, levels are copied unchanged; otherwise ConvertLevel
 * rearranges or widens each pixel. Cube maps and volumes are refused.
 */
#include "engine/scene/NiDdsFileReader.h"

#include <cstring>

#include "engine/scene/NiImageInput.h"
#include "engine/scene/NiPixelData.h"
#include "platform/gpu/GpuImageReader.h"

namespace
{
constexpr uint32_t DDS_MAGIC = 0x20534444;   // "DDS "
constexpr uint32_t DDS_HEADER_SIZE = 124;
constexpr uint32_t DDSD_REQUIRED = 0x1007;   // caps, height, width, pixel format
constexpr uint32_t DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_TEXTURE_MIPMAP = 0x401000;
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBE_OR_VOLUME = 0x200200;

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    // The first character goes into the lowest byte, matching a little-endian read of the file:
    // DXT1 becomes 0x31545844.
    return (uint32_t)(uint8_t)a | ((uint32_t)(uint8_t)b << 8) | ((uint32_t)(uint8_t)c << 16) |
           ((uint32_t)(uint8_t)d << 24);
}
} // namespace

bool NiDdsFileReader::AcceptsExtension(const char* pcExtension) const
{
    static const char* const s_apcList[] = {".dds", nullptr};
    return ImageExtensionIn(pcExtension, s_apcList);
}

uint32_t NiDdsFileReader::WidenChannel(uint32_t uiValue, uint32_t uiSize)
{
    return GpuWidenChannel(uiValue, uiSize);
}

bool NiDdsFileReader::ParseHeader(NiImageInput& kInput)
{
    // Fields are consumed strictly in file order, so even unused ones must be read or skipped to
    // keep later ones aligned.
    if (kInput.ReadU32() != DDS_MAGIC || kInput.ReadU32() != DDS_HEADER_SIZE)
        return false;
    const uint32_t uiFlags = kInput.ReadU32();
    if ((uiFlags & DDSD_REQUIRED) != DDSD_REQUIRED)
        return false;
    m_uiHeight = kInput.ReadU32();
    m_uiWidth = kInput.ReadU32();
    kInput.ReadU32();   // pitch
    const uint32_t uiDepth = kInput.ReadU32();
    if ((uiFlags & DDSD_DEPTH) && uiDepth != 0)
        return false;
    const uint32_t uiFileLevels = kInput.ReadU32();
    kInput.Skip(44);

    kInput.ReadU32();   // pixel-format size
    const uint32_t uiFormatFlags = kInput.ReadU32();
    const uint32_t uiFourCC = kInput.ReadU32();
    if (uiFormatFlags & DDPF_FOURCC)
    {
        if (uiFourCC == FourCC('D', 'X', 'T', '1'))
            m_kLayout = NiPixelLayout::DXT1;
        else if (uiFourCC == FourCC('D', 'X', 'T', '3'))
            m_kLayout = NiPixelLayout::DXT3;
        else if (uiFourCC == FourCC('D', 'X', 'T', '5'))
            m_kLayout = NiPixelLayout::DXT5;
        else
            return false;
        m_kFileLayout = m_kLayout;
        // Skips the bit count and four masks, 20 bytes, which the other branch reads, so both
        // arrive at the caps field.
        kInput.Skip(20);
    }
    else
    {
        if (!(uiFormatFlags & DDPF_RGB))
            return false;
        const uint32_t uiBits = kInput.ReadU32();
        const uint32_t uiRed = kInput.ReadU32();
        const uint32_t uiGreen = kInput.ReadU32();
        const uint32_t uiBlue = kInput.ReadU32();
        uint32_t uiAlpha = kInput.ReadU32();
        // Without the flag the alpha mask means nothing. Clearing it makes 16-bit files load as
        // RGB24 and 32-bit ones get opaque alpha.
        if (!(uiFormatFlags & DDPF_ALPHAPIXELS))
            uiAlpha = 0;
        m_kFileLayout.InitRGB(uiRed, uiGreen, uiBlue, uiAlpha, uiBits);
        if (uiBits == 24)
            m_kLayout = NiPixelLayout::RGB24;
        else if (uiBits == 32)
            m_kLayout = NiPixelLayout::RGBA32;
        else if (uiBits == 16)
            m_kLayout = uiAlpha ? NiPixelLayout::RGBA32 : NiPixelLayout::RGB24;
        else
            return false;
    }

    const uint32_t uiCaps = kInput.ReadU32();
    if (!(uiCaps & DDSCAPS_COMPLEX) && !(uiCaps & DDSCAPS_TEXTURE_MIPMAP))
        return false;
    if (kInput.ReadU32() & DDSCAPS2_CUBE_OR_VOLUME)
        return false;
    // These last 12 bytes complete the 4-byte magic and 124-byte header, leaving the input at
    // offset 128, where the pixels start.
    kInput.Skip(12);
    if (kInput.HasFailed() || !m_uiWidth || !m_uiHeight)
        return false;

    // A count of 1 is treated as no mipmaps even if the caps claim them; a count of 0 with those
    // caps means a full chain, computed from the size.
    m_bMipmap = (uiCaps & DDSCAPS_COMPLEX) && (uiCaps & DDSCAPS_MIPMAP) && uiFileLevels != 1;
    m_uiLevels = m_bMipmap ? uiFileLevels : 1;
    if (m_bMipmap && m_uiLevels == 0)
        m_uiLevels = NiPixelData::ComputeLevelCount(m_uiWidth, m_uiHeight);
    // Pixel data holds at most 15 levels.
    if (m_uiLevels > NiPixelData::MAX_LEVELS)
        return false;
    return true;
}

bool NiDdsFileReader::ReadImageHeader(SceneBinaryStream& kFile, uint32_t& uiWidth, uint32_t& uiHeight,
                                      NiPixelLayout& kLayout, bool& bMipmap)
{
    if (!NiImageFileReader::ReadImageHeader(kFile, uiWidth, uiHeight, kLayout, bMipmap))
        return false;
    // Replaces the layout from the base call with the stored one, so a 16-bit file is reported as
    // 16-bit and not as the widened format.
    kLayout = m_kFileLayout;
    return true;
}

bool NiDdsFileReader::ParsePixels(NiImageInput& kInput, NiPixelData& kData)
{
    // DXT files take the direct path, since ParseHeader gives them the same layout twice.
    const bool bDirect = m_kFileLayout.IsSame(m_kLayout);
    for (uint32_t uiLevel = 0; uiLevel < kData.GetNumMipmapLevels(); uiLevel++)
    {
        if (bDirect)
        {
            const uint8_t* pucSource = kInput.Take(kData.GetSizeInBytes(uiLevel));
            if (!pucSource)
                return false;
            std::memcpy(kData.GetPixels(uiLevel), pucSource, kData.GetSizeInBytes(uiLevel));
        }
        else if (!ConvertLevel(kInput, kData, uiLevel))
            return false;
    }
    return true;
}

bool NiDdsFileReader::ConvertLevel(NiImageInput& kInput, NiPixelData& kData, uint32_t uiLevel)
{
    // Widened to 64 bits before multiplying, so large dimensions cannot wrap and request too few
    // bytes.
    const uint64_t uPixels = (uint64_t)kData.GetWidth(uiLevel) * kData.GetHeight(uiLevel);
    const uint32_t uiFileBytes = m_kFileLayout.m_uiBitsPerPixel / 8;
    const uint8_t* pucSource = kInput.Take(uPixels * uiFileBytes);
    if (!pucSource)
        return false;
    uint8_t* pucDest = kData.GetPixels(uiLevel);
    const uint32_t uiDestBytes = kData.GetBytesPerPixel();
    if (uiFileBytes == 3)
    {
        // A red mask of 0x00FF0000 puts red in the third byte, so stored bytes 10, 20, 30 come out
        // as 30, 20, 10.
        const bool bSwap = m_kFileLayout.m_auiMask[0] == 0x00FF0000;
        for (uint64_t i = 0; i < uPixels; i++, pucSource += 3, pucDest += 3)
        {
            pucDest[0] = pucSource[bSwap ? 2 : 0];
            pucDest[1] = pucSource[1];
            pucDest[2] = pucSource[bSwap ? 0 : 2];
        }
        return true;
    }
    for (uint64_t i = 0; i < uPixels; i++, pucSource += uiFileBytes, pucDest += uiDestBytes)
    {
        // Assembled low byte first. Bytes 00 F8 give 0xF800; with a red mask of 0xF800 and shift
        // 11, red is 31 before widening.
        uint32_t uiPixel = pucSource[0] | (pucSource[1] << 8);
        if (uiFileBytes == 4)
            uiPixel |= ((uint32_t)pucSource[2] << 16) | ((uint32_t)pucSource[3] << 24);
        for (uint32_t c = 0; c < uiDestBytes; c++)
        {
            const uint32_t uiSize = m_kFileLayout.GetChannelSize(c);
            const uint32_t uiValue = (uiPixel & m_kFileLayout.m_auiMask[c]) >> m_kFileLayout.GetChannelShift(c);
            // A file without alpha gives opaque pixels.
            pucDest[c] = (uint8_t)(c == 3 && !m_kFileLayout.m_auiMask[3] ? 255 : WidenChannel(uiValue, uiSize));
        }
    }
    return true;
}

bool NiDdsFileReader::DataCanHold(uint64_t uRemaining) const
{
    uint64_t uTotal = 0;
    // Each dimension halves per level but stays at least 1: 8x2 with four levels gives 8x2, 4x1,
    // 2x1 and 1x1, or 23 pixels. The level limit in ParseHeader keeps the shifts below 32.
    for (uint32_t i = 0; i < m_uiLevels; i++)
    {
        const uint32_t uiWidth = (m_uiWidth >> i) ? (m_uiWidth >> i) : 1;
        const uint32_t uiHeight = (m_uiHeight >> i) ? (m_uiHeight >> i) : 1;
        uint64_t uSize = 0;
        // Uses the stored layout, since the total is compared with bytes left in the file, not
        // with the size after conversion.
        if (!NiPixelData::ComputeLevelSize(m_kFileLayout, uiWidth, uiHeight, uSize))
            return false;
        uTotal += uSize;
    }
    return uTotal <= uRemaining;
}
