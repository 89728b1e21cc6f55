/*
 * Holds the pixels in one byte vector and turns a point into an address in PixelAt, which flips y
 * and rejects points outside. GetPixel and SetPixel build on it, and Fill and Stretch go through
 * those two after clipping their rectangle.
 */
#include "platform/window/OSBitmap.h"

#include <algorithm>

// The clamped members, not the arguments, size m_Bits, which relies on width and height being
// declared before it.
OSBitmap::OSBitmap(int iWidth, int iHeight)
    : m_iWidth(std::max(iWidth, 0)), m_iHeight(std::max(iHeight, 0)),
      m_Bits(static_cast<size_t>(m_iWidth) * static_cast<size_t>(m_iHeight) * 3, 0)
{
}

uint8_t* OSBitmap::PixelAt(int iX, int iY)
{
    if (iX < 0 || iY < 0 || iX >= m_iWidth || iY >= m_iHeight)
        return nullptr;
    // In a bitmap 4 wide and 3 high, (1, 0) lies in stored row 2, at byte (2 * 4 + 1) * 3 = 27.
    size_t uRow = static_cast<size_t>(m_iHeight - 1 - iY);
    return &m_Bits[(uRow * static_cast<size_t>(m_iWidth) + static_cast<size_t>(iX)) * 3];
}

uint32_t OSBitmap::GetPixel(int iX, int iY) const
{
    // The cast lets the const reader share PixelAt; nothing is written through the pointer.
    const uint8_t* pPixel = const_cast<OSBitmap*>(this)->PixelAt(iX, iY);
    if (!pPixel)
        return 0;
    return static_cast<uint32_t>(pPixel[2]) << 16 | static_cast<uint32_t>(pPixel[1]) << 8 | pPixel[0];
}

void OSBitmap::SetPixel(int iX, int iY, uint32_t uRGB)
{
    if (uint8_t* pPixel = PixelAt(iX, iY))
    {
        pPixel[0] = static_cast<uint8_t>(uRGB);
        pPixel[1] = static_cast<uint8_t>(uRGB >> 8);
        pPixel[2] = static_cast<uint8_t>(uRGB >> 16);
    }
}

void OSBitmap::Fill(const OSRect& rect, uint32_t uRGB)
{
    int iLeft = std::max(rect.iLeft, 0);
    int iTop = std::max(rect.iTop, 0);
    int iRight = std::min(rect.iRight, m_iWidth);
    int iBottom = std::min(rect.iBottom, m_iHeight);
    for (int y = iTop; y < iBottom; ++y)
    {
        for (int x = iLeft; x < iRight; ++x)
            SetPixel(x, y, uRGB);
    }
}

void OSBitmap::Stretch(const OSRect& rect, const OSBitmap& source, EBlend eBlend)
{
    int iWidth = rect.Width();
    int iHeight = rect.Height();
    // Keeps the divisions below from dividing by zero; an empty source has no pixel to sample.
    if (iWidth <= 0 || iHeight <= 0 || source.m_iWidth == 0 || source.m_iHeight == 0)
        return;
    // Clipping shortens the loops but not the scale, since source positions count from the
    // unclipped edge: with a left of -2, a width of 4 and a source 2 wide, x = 0 samples column 2
    // * 2 / 4 = 1.
    int iTop = std::max(rect.iTop, 0);
    int iBottom = std::min(rect.iBottom, m_iHeight);
    int iLeft = std::max(rect.iLeft, 0);
    int iRight = std::min(rect.iRight, m_iWidth);
    for (int y = iTop; y < iBottom; ++y)
    {
        // 64-bit products: a large target over a large source stays exact.
        int iSourceY = static_cast<int>(static_cast<int64_t>(y - rect.iTop) * source.m_iHeight / iHeight);
        for (int x = iLeft; x < iRight; ++x)
        {
            int iSourceX = static_cast<int>(static_cast<int64_t>(x - rect.iLeft) * source.m_iWidth / iWidth);
            uint32_t uSource = source.GetPixel(iSourceX, iSourceY);
            uint32_t uTarget = GetPixel(x, y);
            // The blends work on the packed colour bits: a black source pixel leaves the target
            // unchanged under BLEND_OR, a white one (0xFFFFFF) under BLEND_AND.
            switch (eBlend)
            {
            case BLEND_OR: uSource |= uTarget; break;
            case BLEND_AND: uSource &= uTarget; break;
            case BLEND_COPY: break;
            }
            SetPixel(x, y, uSource);
        }
    }
}
