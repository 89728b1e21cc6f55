/*
 * Composes the cursor picture in the caller's buffer in up to three passes, each working on what
 * the one before left there: the stretched cell, then the frame, then the arrow. Invalid pictures
 * skip their pass, and all-zero pixels of frame and arrow act as holes. Alpha is settled last, so
 * no pass can undo it.
 */
#include "Src/Game/UI/ItemDragPicture.h"

#include <algorithm>
#include <cstring>

namespace
{
// Nothing is checked here: the picture must be valid and x and y inside it. Widening before the
// multiplication keeps the offset from overflowing 32 bits.
const uint8_t* DragPixel(const TDragImage& kImage, int32_t x, int32_t y)
{
    return kImage.m_Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(kImage.m_iWidth) + static_cast<size_t>(x)) * 4u;
}

bool IsZeroDragPixel(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}
}  // namespace

void BuildItemDragPicture(const TDragImage& kAtlas, const int32_t aiCell[4], const TDragImage* pFrame,
                          const TDragImage* pArrow, int iScreenBits, uint8_t aucOut[DRAG_PICTURE_SIZE * DRAG_PICTURE_SIZE * 4])
{
    const int32_t n = DRAG_PICTURE_SIZE;
    std::memset(aucOut, 0, static_cast<size_t>(n * n * 4));
    // The cell within the atlas, in 64 bits so that no bound overflows.
    if (kAtlas.IsValid()) {
        // A reversed cell, or one wholly outside, ends with w or h at zero or less, which stops
        // the loop below.
        const int64_t iLeft = std::clamp<int64_t>(aiCell[0], 0, kAtlas.m_iWidth);
        const int64_t iTop = std::clamp<int64_t>(aiCell[1], 0, kAtlas.m_iHeight);
        const int64_t iRight = std::clamp<int64_t>(aiCell[2], 0, kAtlas.m_iWidth);
        const int64_t iBottom = std::clamp<int64_t>(aiCell[3], 0, kAtlas.m_iHeight);
        const int64_t w = iRight - iLeft;
        const int64_t h = iBottom - iTop;
        for (int32_t y = 0; w > 0 && h > 0 && y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                // With iLeft 64 and w 64, x = 31 gives 64 + 31 * 64 / 32 = 126; as x stays below
                // n, iRight is never reached.
                const int32_t sx = static_cast<int32_t>(iLeft + x * w / n);
                const int32_t sy = static_cast<int32_t>(iTop + y * h / n);
                std::memcpy(aucOut + (y * n + x) * 4, DragPixel(kAtlas, sx, sy), 4);
            }
    }
    if (pFrame && pFrame->IsValid()) {
        for (int32_t y = 0; y < std::min(n, pFrame->m_iHeight); ++y)
            for (int32_t x = 0; x < std::min(n, pFrame->m_iWidth); ++x) {
                const uint8_t* f = DragPixel(*pFrame, x, y);
                if (IsZeroDragPixel(f))
                    continue;
                uint8_t* d = aucOut + (y * n + x) * 4;
                const int iAlpha = f[3];
                // The difference may be negative, so this runs in int: 200 under 100 at alpha 128
                // gives 200 - 50 = 150.
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint8_t>(d[c] + (f[c] - d[c]) * iAlpha / 255);
                // The inner 28 x 28 pixels turn opaque wherever the frame has a pixel; the
                // two-pixel rim takes the frame's own alpha.
                const bool bInside = y >= 2 && y <= 29 && x >= 2 && x <= 29;
                d[3] = bInside ? 255 : f[3];
            }
    }
    if (pArrow && pArrow->IsValid()) {
        for (int32_t y = 0; y < std::min(n, pArrow->m_iHeight); ++y)
            for (int32_t x = 0; x < std::min(n, pArrow->m_iWidth); ++x) {
                const uint8_t* a = DragPixel(*pArrow, x, y);
                if (!IsZeroDragPixel(a))
                    std::memcpy(aucOut + (y * n + x) * 4, a, 4);
            }
    }
    if (iScreenBits < 32)
        for (int32_t i = 0; i < n * n; ++i)
            aucOut[i * 4 + 3] = 255;
}
