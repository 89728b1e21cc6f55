/*
 * Decodes SGI images into RGB24 or RGBA32 pixels. ParseHeader must succeed first, as the other
 * steps work from the storage kind, size and channel count it leaves in the members. ParsePixels
 * then runs ReadRunLength or ReadVerbatim, which gather the file's separate channel planes into
 * interleaved pixels and turn the rows the right way up. FixChannels finally spreads grey over the
 * colour channels of one- and two-channel pictures.
 */
#include "engine/scene/NiSgiFileReader.h"

#include <cstring>

#include "engine/scene/NiImageInput.h"
#include "engine/scene/NiPixelData.h"

namespace
{
// Row offsets in a run-length file count from the start of the file, so ReadRunLength needs this
// size to turn them into positions in the row data.
constexpr uint32_t SGI_HEADER_SIZE = 512;
// The longest run one count byte gives.
constexpr uint64_t MAX_RUN = 127;
} // namespace

bool NiSgiFileReader::AcceptsExtension(const char* pcExtension) const
{
    static const char* const s_apcList[] = {".sgi", ".rgb", ".rgba", ".int", ".inta", nullptr};
    return ImageExtensionIn(pcExtension, s_apcList);
}

bool NiSgiFileReader::ParseHeader(NiImageInput& kInput)
{
    if (kInput.ReadU8() != 0x01 || kInput.ReadU8() != 0xDA)
        return false;
    m_uiStorage = kInput.ReadU8();
    m_uiBytesPerChannel = kInput.ReadU8();
    kInput.ReadU16BE();   // dimension
    m_uiWidth = kInput.ReadU16BE();
    m_uiHeight = kInput.ReadU16BE();
    m_uiChannels = kInput.ReadU16BE();
    kInput.ReadU32BE();   // minimum
    kInput.ReadU32BE();   // maximum
    // The two skips make the header come out at its full size: 20 bytes read so far, 84 skipped, 4
    // for the colour map and 404 skipped are 512.
    kInput.Skip(84);
    kInput.ReadU32BE();   // colour map
    kInput.Skip(404);
    // Checked once after all the reads, which relies on the input remembering an earlier failure.
    if (kInput.HasFailed() || m_uiStorage > 1)
        return false;
    if (m_uiChannels == 0 || m_uiChannels > 4 || (m_uiBytesPerChannel != 1 && m_uiBytesPerChannel != 2) ||
        !m_uiWidth || !m_uiHeight)
        return false;
    // Two channels are grey and alpha, so they need the layout with an alpha byte just as four do.
    m_kLayout = (m_uiChannels == 2 || m_uiChannels == 4) ? NiPixelLayout::RGBA32 : NiPixelLayout::RGB24;
    m_uiLevels = 1;
    m_bMipmap = false;
    return true;
}

bool NiSgiFileReader::ParsePixels(NiImageInput& kInput, NiPixelData& kData)
{
    if (!(m_uiStorage ? ReadRunLength(kInput, kData) : ReadVerbatim(kInput, kData)))
        return false;
    FixChannels(kData);
    return true;
}

bool NiSgiFileReader::ReadVerbatim(NiImageInput& kInput, NiPixelData& kData)
{
    const uint64_t uRowBytes = (uint64_t)m_uiWidth * m_uiBytesPerChannel;
    // Covers all the rows at once, so the Take calls in the loop need no check. A 4 by 2 picture
    // with three one-byte channels needs 6 rows of 4 bytes.
    if (!kInput.CanRead((uint64_t)m_uiHeight * m_uiChannels, uRowBytes))
        return false;
    const uint32_t uiPixelBytes = kData.GetBytesPerPixel();
    uint8_t* pucPixels = kData.GetPixels(0);
    std::memset(pucPixels, 0, kData.GetTotalSizeInBytes());
    for (uint32_t c = 0; c < m_uiChannels; c++)
    {
        for (uint32_t y = 0; y < m_uiHeight; y++)
        {
            // File row 0 is the bottom of the picture; the top byte of a
            // two-byte value is used.
            const uint8_t* pucSource = kInput.Take(uRowBytes);
            // With width 4, height 2 and 3 bytes a pixel, file row 0 starts at byte 12 + c, the
            // last row of the picture.
            uint8_t* pucDest = pucPixels + (size_t)(m_uiHeight - 1 - y) * m_uiWidth * uiPixelBytes + c;
            for (uint32_t x = 0; x < m_uiWidth; x++)
                pucDest[(size_t)x * uiPixelBytes] = pucSource[(size_t)x * m_uiBytesPerChannel];
        }
    }
    return true;
}

bool NiSgiFileReader::ReadRunLength(NiImageInput& kInput, NiPixelData& kData)
{
    // Each row of each channel has its own entry in two tables, a four-byte offset and a four-byte
    // length, hence the 8 below.
    const uint64_t uRows = (uint64_t)m_uiChannels * m_uiHeight;
    if (!kInput.CanRead(uRows, 8))
        return false;
    const uint8_t* pucStarts = kInput.Take(uRows * 4);
    const uint8_t* pucLengths = kInput.Take(uRows * 4);
    const uint64_t uDataStart = SGI_HEADER_SIZE + uRows * 8;
    uint64_t uDataSize = 0;
    for (uint64_t i = 0; i < uRows; i++)
    {
        const uint8_t* p = pucLengths + i * 4;
        // Summed in 64 bits, so many large lengths cannot wrap round and pass the check below as a
        // small total.
        uDataSize += ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
    }
    // A run of one count byte and one value gives at most 127 pixels, so a
    // picture larger than that many times its data cannot be complete.
    if (!kInput.CanRead(uDataSize, 1) || (uint64_t)m_uiWidth * uRows > uDataSize * MAX_RUN)
        return false;
    const uint8_t* pucData = kInput.Take(uDataSize);

    const uint32_t uiPixelBytes = kData.GetBytesPerPixel();
    uint8_t* pucPixels = kData.GetPixels(0);
    std::memset(pucPixels, 0, kData.GetTotalSizeInBytes());
    for (uint32_t c = 0; c < m_uiChannels; c++)
    {
        for (uint32_t y = 0; y < m_uiHeight; y++)
        {
            // Entries run channel by channel: with height 2, row 0 of channel 1 is entry 2.
            const uint64_t uRow = (uint64_t)c * m_uiHeight + y;
            const uint8_t* p = pucStarts + uRow * 4;
            // Three channels of two rows put the row data at 512 + 6 * 8 = 560, so an offset of
            // 560 means its first byte.
            const uint64_t uStart = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
            p = pucLengths + uRow * 4;
            const uint64_t uLength = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
            // Every row lies inside the row data that was read.
            if (uStart < uDataStart || uStart - uDataStart > uDataSize || uLength > uDataSize - (uStart - uDataStart))
                return false;
            // A reader limited to this row's bytes, so a bad count fails here and does not run on
            // into the next row.
            NiImageInput kRow(pucData + (uStart - uDataStart), (size_t)uLength);
            uint8_t* pucDest = pucPixels + (size_t)(m_uiHeight - 1 - y) * m_uiWidth * uiPixelBytes + c;
            uint32_t x = 0;
            while (x < m_uiWidth)
            {
                // Counts are as wide as the values: with two bytes a channel
                // a big-endian word whose low byte holds the run.
                if (m_uiBytesPerChannel == 2)
                    kRow.ReadU8();
                const uint8_t ucCount = kRow.ReadU8();
                // The low seven bits are the run and the top bit its kind: 0x83 is followed by
                // three values, one for each pixel, while 0x03 repeats the single value after it
                // three times.
                const uint32_t uiRun = ucCount & 0x7F;
                if (kRow.HasFailed())
                    return false;
                // A zero count ends the row early; pixels not reached keep the zeros set above.
                if (uiRun == 0)
                    break;
                const bool bLiteral = (ucCount & 0x80) != 0;
                uint8_t ucValue = 0;
                if (!bLiteral)
                {
                    const uint8_t* pucValue = kRow.Take(m_uiBytesPerChannel);
                    if (!pucValue)
                        return false;
                    ucValue = pucValue[0];
                }
                // The width test cuts off a run that is longer than the rest of the row.
                for (uint32_t i = 0; i < uiRun && x < m_uiWidth; i++, x++)
                {
                    if (bLiteral)
                    {
                        const uint8_t* pucValue = kRow.Take(m_uiBytesPerChannel);
                        if (!pucValue)
                            return false;
                        ucValue = pucValue[0];
                    }
                    pucDest[(size_t)x * uiPixelBytes] = ucValue;
                }
            }
        }
    }
    return true;
}

void NiSgiFileReader::FixChannels(NiPixelData& kData) const
{
    if (m_uiChannels > 2)
        return;
    const uint32_t uiPixelBytes = kData.GetBytesPerPixel();
    uint8_t* pucPixel = kData.GetPixels(0);
    const uint64_t uPixels = (uint64_t)m_uiWidth * m_uiHeight;
    for (uint64_t i = 0; i < uPixels; i++, pucPixel += uiPixelBytes)
    {
        // Alpha was read into the second byte and must move before grey overwrites it: (10, 200,
        // 0, 0) becomes (10, 10, 10, 200).
        if (m_uiChannels == 2)
            pucPixel[3] = pucPixel[1];
        pucPixel[1] = pucPixel[2] = pucPixel[0];
    }
}

// For run-length data this is only a lower limit on the bytes needed, with every run at its
// longest and the tables left out: 100 by 100 with three channels is 30000 values, which takes at
// least 237 bytes. Verbatim data needs its exact size.
bool NiSgiFileReader::DataCanHold(uint64_t uRemaining) const
{
    const uint64_t uValues = (uint64_t)m_uiWidth * m_uiHeight * m_uiChannels;
    return m_uiStorage ? uValues <= uRemaining * MAX_RUN : uValues * m_uiBytesPerChannel <= uRemaining;
}
