/*
 * Draws one icon at its own size: the width and height of its texture rectangle become the size on
 * screen.
 */
#include "Src/Common/Models/TextIconsDraw.h"

#include "library/foundation/CQTexts.h"

void DrawTextIcon(CQUI::Draw& kDraw, int32_t& iHandle, CQTexture* pTexture, const TTextIconEntry& kIcon, float fLeft,
                  float fTop, const ColorA* pColor)
{
    // In 64 bits: rectangles come from a data file and may be anything.
    const int64_t iWidth = int64_t(kIcon.m_iRight) - kIcon.m_iLeft;
    // From -2000000000 to 2000000000 is 4000000000, which would overflow 32 bits and spoil the
    // test below.
    const int64_t iHeight = int64_t(kIcon.m_iBottom) - kIcon.m_iTop;
    if (!pTexture || iWidth <= 0 || iHeight <= 0)
        return;
    kDraw.DrawImage(iHandle, pTexture, kIcon.m_iLeft, kIcon.m_iTop, kIcon.m_iRight, kIcon.m_iBottom, fLeft, fTop,
                    fLeft + float(iWidth), fTop + float(iHeight), false, nullptr, pColor, false, nullptr);
}
