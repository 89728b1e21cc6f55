/*
 * Writes an uncompressed bitmap to an already open file as a 54-byte header followed by padded
 * rows. The two public functions check their arguments and choose pixel size and row order;
 * WriteRows does the writing for both, one row buffer at a time. The file stays the caller's to
 * close, and to remove if a write fails midway.
 */
#include "library/shell/draw/CQBmpWriter.h"

#include <vector>

#include "library/foundation/CQFile.h"

namespace
{
// Stores byte by byte, so the result is little-endian on any host.
void PutU16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    PutU16(p, v & 0xFFFF);
    PutU16(p + 2, v >> 16);
}

enum : uint32_t { FILE_HEADER = 14, INFO_HEADER = 40 };

// One writer for both row orders: uiBytes (3 or 4) bytes per written pixel,
// taken from the first bytes of each uiPixelBytes-wide source pixel.
bool WriteRows(CQFile& file, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pucPixels, uint32_t uiPixelBytes,
               uint32_t uiStride, uint32_t uiBytes, bool bTopDown)
{
    // Rounds up to a multiple of four: 5 pixels of 3 bytes are 15 bytes and take 16.
    const uint32_t uiRow = (uiWidth * uiBytes + 3) & ~3u;
    // The header holds the file size in 32 bits.
    if (uint64_t(uiRow) * uiHeight + FILE_HEADER + INFO_HEADER > 0xFFFFFFFFu)
        return false;
    // Cannot wrap after the check above.
    const uint32_t uiImage = uiRow * uiHeight;
    uint8_t aucHeader[FILE_HEADER + INFO_HEADER] = {};
    aucHeader[0] = 'B';
    aucHeader[1] = 'M';
    PutU32(aucHeader + 2, FILE_HEADER + INFO_HEADER + uiImage);
    PutU32(aucHeader + 10, FILE_HEADER + INFO_HEADER);
    uint8_t* pInfo = aucHeader + FILE_HEADER;
    PutU32(pInfo, INFO_HEADER);
    PutU32(pInfo + 4, uiWidth);
    // A negative height puts the top row first.
    PutU32(pInfo + 8, bTopDown ? uint32_t(-int32_t(uiHeight)) : uiHeight);
    PutU16(pInfo + 12, 1);
    PutU16(pInfo + 14, uiBytes * 8);
    PutU32(pInfo + 20, uiImage);
    PutU32(pInfo + 24, 2835);   // 72 dots per inch
    PutU32(pInfo + 28, 2835);
    if (!file.Write(aucHeader, sizeof(aucHeader)))
        return false;
    // The loop writes only the pixel bytes, so the padding at the row's end stays zero.
    std::vector<uint8_t> kRow(uiRow, 0);
    for (uint32_t i = 0; i < uiHeight; ++i) {
        // Bottom-up order with 3 rows reads source rows 2, 1, 0.
        const uint32_t y = bTopDown ? i : uiHeight - 1 - i;
        const uint8_t* pSource = pucPixels + size_t(y) * uiStride;
        for (uint32_t x = 0; x < uiWidth; ++x)
            for (uint32_t c = 0; c < uiBytes; ++c)
                kRow[x * uiBytes + c] = pSource[x * uiPixelBytes + c];
        if (!file.Write(kRow.data(), uiRow))
            return false;
    }
    return true;
}
}

bool WriteBmp(CQFile& file, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pucBGRA, uint32_t uiStride,
              bool bAlpha)
{
    if (!pucBGRA || uiWidth == 0 || uiHeight == 0 || uiWidth > 0x8000 || uiHeight > 0x8000)
        return false;
    // Without alpha, the fourth byte of each source pixel is skipped.
    return WriteRows(file, uiWidth, uiHeight, pucBGRA, 4, uiStride, bAlpha ? 4 : 3, false);
}

bool WriteBmpTopDown(CQFile& file, uint32_t uiWidth, uint32_t uiHeight, const uint8_t* pucPixels,
                     uint32_t uiPixelBytes, uint32_t uiStride)
{
    // A stride shorter than a row would make rows overlap and the last one read past the image.
    if (!pucPixels || uiWidth == 0 || uiHeight == 0 || uiWidth > 0x8000 || uiHeight > 0x8000 ||
        (uiPixelBytes != 3 && uiPixelBytes != 4) || uint64_t(uiStride) < uint64_t(uiWidth) * uiPixelBytes)
        return false;
    return WriteRows(file, uiWidth, uiHeight, pucPixels, uiPixelBytes, uiStride, 3, true);
}
