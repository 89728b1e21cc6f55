/*
 * Converts between cursor or bitmap bytes and one 4096-byte RGBA picture. Both readers check the
 * headers and the extent of the pixel data first and touch the output only once nothing can fail,
 * so a false result leaves the caller's vector as it was. The files store rows bottom first and
 * colours as blue, green, red, so each direction flips the rows and swaps red and blue. The writer
 * produces the 32-bit form that ReadCursorFile accepts.
 */
#include "library/shell/CQCursorImage.h"

#include <cstring>

namespace
{
// Little-endian fields at fixed offsets of one buffer; every read is checked
// against its end.
class CursorBytes
{
public:
    CursorBytes(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) {}
    bool Has(size_t uOffset, size_t uCount) const
    {
        // Subtracting after the first test keeps the sum from overflowing: with 10 bytes, offset 8
        // and count 4, the test is 4 <= 2 and fails, and a huge offset is refused before the
        // subtraction.
        return uOffset <= m_uSize && uCount <= m_uSize - uOffset;
    }
    uint32_t U8(size_t uOffset) const { return Has(uOffset, 1) ? m_pData[uOffset] : 0; }
    uint32_t U16(size_t uOffset) const { return Has(uOffset, 2) ? m_pData[uOffset] | (m_pData[uOffset + 1] << 8) : 0; }
    uint32_t U32(size_t uOffset) const
    {
        if (!Has(uOffset, 4))
            return 0;
        const uint8_t* p = m_pData + uOffset;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    int32_t I32(size_t uOffset) const { return static_cast<int32_t>(U32(uOffset)); }
    // Unlike the field reads this one is unchecked; callers prove the range with Has first.
    const uint8_t* At(size_t uOffset) const { return m_pData + uOffset; }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
};

void Put16(std::vector<uint8_t>& k, uint32_t u)
{
    k.push_back(uint8_t(u));
    k.push_back(uint8_t(u >> 8));
}

void Put32(std::vector<uint8_t>& k, uint32_t u)
{
    Put16(k, u & 0xFFFF);
    Put16(k, u >> 16);
}

constexpr size_t INFO_HEADER = 40;
constexpr size_t MASK_ROW = 4;   // 32 bits of the AND mask per row
constexpr size_t MASK_BYTES = MASK_ROW * CURSOR_IMAGE_SIZE;
}  // namespace

bool ReadCursorBitmap(const uint8_t* pData, size_t uSize, std::vector<uint8_t>& kRGBA)
{
    const CursorBytes b(pData, uSize);
    // 14 bytes of file header and 40 of info header, 54 in all, must be there before the fields
    // below mean anything.
    if (!pData || !b.Has(0, 14 + INFO_HEADER) || pData[0] != 'B' || pData[1] != 'M')
        return false;
    const uint32_t uPixelOffset = b.U32(10);
    // Height is read as signed: a top-down bitmap stores -32 and is refused, which lets the copy
    // loop assume the bottom row comes first.
    if (b.U32(14) < INFO_HEADER || b.I32(18) != CURSOR_IMAGE_SIZE || b.I32(22) != CURSOR_IMAGE_SIZE ||
        b.U16(26) != 1 || b.U32(46) > 256)
        return false;
    if (b.U16(28) != 32 || b.U32(30) != 0)
        return false;
    // The pixels must lie inside the file before they are read.
    if (!b.Has(uPixelOffset, CURSOR_IMAGE_BYTES))
        return false;
    kRGBA.assign(CURSOR_IMAGE_BYTES, 0);
    for (int y = 0; y < CURSOR_IMAGE_SIZE; ++y)
    {
        // Bottom row first in the file.
        const uint8_t* pRow = b.At(uPixelOffset + size_t(CURSOR_IMAGE_SIZE - 1 - y) * CURSOR_IMAGE_SIZE * 4);
        for (int x = 0; x < CURSOR_IMAGE_SIZE; ++x)
        {
            const uint8_t* p = pRow + x * 4;   // blue, green, red, alpha
            uint8_t* q = &kRGBA[(size_t(y) * CURSOR_IMAGE_SIZE + x) * 4];
            // Partly transparent pixels are dropped, not blended; they keep the zeros from the
            // assign above.
            if (p[3] != 255)
                continue;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = 255;
        }
    }
    return true;
}

bool ReadCursorFile(const uint8_t* pData, size_t uSize, std::vector<uint8_t>& kRGBA)
{
    const CursorBytes b(pData, uSize);
    // 22 bytes are the 6-byte directory header and one 16-byte entry. Type 2 marks a cursor, and
    // further entries are ignored.
    if (!pData || !b.Has(0, 22) || b.U16(0) != 0 || b.U16(2) != 2 || b.U16(4) == 0)
        return false;
    if (b.U8(6) != CURSOR_IMAGE_SIZE || b.U8(7) != CURSOR_IMAGE_SIZE)
        return false;
    const uint32_t uImageSize = b.U32(14);
    const uint32_t uImage = b.U32(18);
    if (!b.Has(uImage, uImageSize) || uImageSize < INFO_HEADER)
        return false;
    // From here offsets count from the start of the image, and its own size is the limit, so a bad
    // header cannot reach into the rest of the file.
    const CursorBytes img(pData + uImage, uImageSize);
    const uint32_t uHeader = img.U32(0);
    const uint32_t uBits = img.U16(14);
    // The stored height is 64 for a 32-row picture because it counts the colour rows and the mask
    // rows together.
    if (uHeader < INFO_HEADER || img.I32(4) != CURSOR_IMAGE_SIZE || img.I32(8) != 2 * CURSOR_IMAGE_SIZE ||
        img.U16(12) != 1 || img.U32(16) != 0 || (uBits != 32 && uBits != 8))
        return false;
    size_t uOffset = uHeader;
    size_t uPalette = 0;
    if (uBits == 8)
    {
        // A colour count of 0 stands for the full 256 entries, which take 1024 bytes between the
        // header and the pixels.
        uPalette = img.U32(32) ? img.U32(32) : 256;
        if (uPalette > 256 || !img.Has(uOffset, uPalette * 4))
            return false;
        uOffset += uPalette * 4;
    }
    // Rows are 128 or 32 bytes, both multiples of 4, so neither depth has row padding.
    const size_t uColorRow = uBits == 32 ? CURSOR_IMAGE_SIZE * 4 : CURSOR_IMAGE_SIZE;
    const size_t uColorBytes = uColorRow * CURSOR_IMAGE_SIZE;
    // One check covers colours and mask, 4096 + 128 bytes at 32 bits, so the loop below can read
    // without testing.
    if (!img.Has(uOffset, uColorBytes + MASK_BYTES))
        return false;
    const uint8_t* pPalette = img.At(uHeader);
    const uint8_t* pColor = img.At(uOffset);
    const uint8_t* pMask = pColor + uColorBytes;
    kRGBA.assign(CURSOR_IMAGE_BYTES, 0);
    for (int y = 0; y < CURSOR_IMAGE_SIZE; ++y)
    {
        const size_t uRow = size_t(CURSOR_IMAGE_SIZE - 1 - y);
        for (int x = 0; x < CURSOR_IMAGE_SIZE; ++x)
        {
            // The leftmost pixel is the highest bit. For x = 10 that is byte 1 of the row and bit
            // 0x80 >> 2 = 0x20.
            if (pMask[uRow * MASK_ROW + x / 8] & (0x80 >> (x % 8)))
                continue;   // a set mask bit lets the screen through
            uint8_t* q = &kRGBA[(size_t(y) * CURSOR_IMAGE_SIZE + x) * 4];
            const uint8_t* p;
            if (uBits == 32)
                p = pColor + uRow * uColorRow + x * 4;
            else
            {
                const size_t uIndex = pColor[uRow * uColorRow + x];
                // An index past a shortened palette would read pixel data as a colour; such a
                // pixel stays transparent.
                if (uIndex >= uPalette)
                    continue;
                p = pPalette + uIndex * 4;
            }
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            // The mask alone decides what shows. The alpha byte of a 32-bit source is not
            // consulted, unlike in ReadCursorBitmap.
            q[3] = 255;
        }
    }
    return true;
}

// Returns an empty vector unless the picture has exactly 4096 bytes. Otherwise the result is 22
// bytes of directory, 40 of header, 4096 of colour and 128 of mask, 4286 in all.
std::vector<uint8_t> WriteCursorFile(const std::vector<uint8_t>& kRGBA)
{
    std::vector<uint8_t> k;
    if (kRGBA.size() != CURSOR_IMAGE_BYTES)
        return k;
    const uint32_t uImageBytes = uint32_t(INFO_HEADER + size_t(CURSOR_IMAGE_BYTES) + MASK_BYTES);
    Put16(k, 0);
    Put16(k, 2);
    Put16(k, 1);
    k.push_back(CURSOR_IMAGE_SIZE);
    k.push_back(CURSOR_IMAGE_SIZE);
    k.push_back(0);
    k.push_back(0);
    Put16(k, 0);   // hot spot
    Put16(k, 0);
    Put32(k, uImageBytes);
    // The image starts right behind the directory, whose fields up to here add up to 22 bytes.
    Put32(k, 22);
    Put32(k, uint32_t(INFO_HEADER));
    Put32(k, CURSOR_IMAGE_SIZE);
    Put32(k, 2 * CURSOR_IMAGE_SIZE);   // colour and mask
    Put16(k, 1);
    Put16(k, 32);
    Put32(k, 0);
    Put32(k, uint32_t(size_t(CURSOR_IMAGE_BYTES) + MASK_BYTES));
    // Resolution and colour counts, 16 bytes that complete the 40-byte header.
    for (int i = 0; i < 4; ++i)
        Put32(k, 0);
    // Starts fully transparent; each opaque pixel clears its own bit.
    std::vector<uint8_t> kMask(MASK_BYTES, 0xFF);
    for (int y = CURSOR_IMAGE_SIZE - 1; y >= 0; --y)
    {
        for (int x = 0; x < CURSOR_IMAGE_SIZE; ++x)
        {
            const uint8_t* p = &kRGBA[(size_t(y) * CURSOR_IMAGE_SIZE + x) * 4];
            const bool bOpaque = p[3] == 255;
            // Matches the order in which colours are appended: y = 31 is written first and owns
            // mask row 0.
            const size_t uRow = size_t(CURSOR_IMAGE_SIZE - 1 - y);
            if (bOpaque)
                kMask[uRow * MASK_ROW + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
            k.push_back(bOpaque ? p[2] : 0);
            k.push_back(bOpaque ? p[1] : 0);
            k.push_back(bOpaque ? p[0] : 0);
            k.push_back(bOpaque ? 255 : 0);
        }
    }
    k.insert(k.end(), kMask.begin(), kMask.end());
    return k;
}
