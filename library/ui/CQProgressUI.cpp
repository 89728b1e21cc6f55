/*
 * Draws a bar whose filled part follows the value's place between minimum and maximum. The setters
 * for direction, step and limits store their setting and then pass the current value through the
 * virtual SetValue again, so an override can react to the change. On drawing, GetFillRect reads
 * direction and step back from the widget's variables and cuts a rectangle to the fill. DrawText
 * applies that cut to the widget and, with a texture, to the source area too, so the image is
 * uncovered rather than squeezed.
 */
#include "library/ui/CQProgressUI.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/shell/draw/CQTexture.h"

namespace
{
const CQSID& DirectionKey()
{
    static const CQSID s_sid("progress_direction");
    return s_sid;
}

const CQSID& StepKey()
{
    static const CQSID s_sid("progress_step");
    return s_sid;
}

// Indexed by the DIR_ codes, so the order must match that enum.
const char* const s_apszDirections[] = {"r2l", "l2r", "t2b", "b2t"};
}  // namespace

void CQProgressUI::SetDirection(int iCode)
{
    // A code outside the table falls back to DIR_R2L, which keeps the index valid.
    const int iIndex = iCode >= DIR_L2R && iCode <= DIR_B2T ? iCode : DIR_R2L;
    SetVarString(CQString(s_apszDirections[iIndex]), *this, DirectionKey());
    SetValue(m_iValue);
}

int CQProgressUI::GetDirection()
{
    CQString strDirection;
    if (!GetStr(strDirection, DirectionKey()))
        return DIR_R2L;
    // Case is ignored, and a text that matches no entry reads as DIR_R2L.
    for (int i = 0; i < 4; ++i)
        if (strcasecmp(strDirection.GetText(), s_apszDirections[i]) == 0)
            return i;
    return DIR_R2L;
}

void CQProgressUI::SetStep(int iStep)
{
    SetVar(StepKey(), int_(iStep));
    SetValue(m_iValue);
}

int CQProgressUI::GetStep()
{
    return GetIntDefault(StepKey(), 1);
}

void CQProgressUI::SetMin(int32_t iValue)
{
    m_iMin = iValue;
    SetValue(m_iValue);
}

void CQProgressUI::SetMax(int32_t iValue)
{
    m_iMax = iValue;
    SetValue(m_iValue);
}

bool CQProgressUI::GetFillRect(const TRect& rcFull, TRect& rcOut)
{
    const int iDirection = GetDirection();
    const bool bVertical = iDirection == DIR_T2B || iDirection == DIR_B2T;
    const int64_t iLength = bVertical ? rcFull.Height() : rcFull.Width();
    // An empty range would divide by zero: the bar shows nothing.
    if (m_iMax == m_iMin)
        return false;
    // In 64 bits: length times a value difference does not fit 32.
    int64_t iFill = iLength * (int64_t(m_iValue) - m_iMin) / (int64_t(m_iMax) - m_iMin);
    const int iStep = GetStep();
    // Rounds towards zero to a whole step: 200 pixels wide, range 0 to 100, value 37 gives 74, and
    // step 8 makes it 72.
    if (iStep > 1)
        iFill -= iFill % iStep;
    // Since values are not clamped, the fill can be huge or negative. Half the 32-bit range leaves
    // room to add an ordinary coordinate without overflow.
    const int32_t iCut = int32_t(std::max<int64_t>(std::min<int64_t>(iFill, INT32_MAX / 2), INT32_MIN / 2));
    rcOut = rcFull;
    switch (iDirection)
    {
    case DIR_L2R:
        rcOut.iLeft = rcFull.iRight - iCut;
        break;
    case DIR_T2B:
        rcOut.iBottom = rcFull.iTop + iCut;
        break;
    case DIR_B2T:
        rcOut.iTop = rcFull.iBottom - iCut;
        break;
    default:
        rcOut.iRight = rcFull.iLeft + iCut;
        break;
    }
    return true;
}

void CQProgressUI::DrawText(float)
{
    CDraw* pDraw = GetDraw();
    if (!pDraw)
        return;
    if (!m_pTexture && !m_strTexture.IsEmpty())
        CreateTextureObject();
    TRect rcFill;
    if (!GetFillRect(GetRect(), rcFill))
        return;
    if (m_pTexture)
    {
        TRect rcSource = GetTextureCoords();
        // A negative right or bottom stands for the texture's full size and must be resolved
        // before the cut, which needs a real width and height.
        if (rcSource.iRight < 0)
            rcSource.iRight = int32_t(m_pTexture->GetWidth());
        if (rcSource.iBottom < 0)
            rcSource.iBottom = int32_t(m_pTexture->GetHeight());
        TRect rcCut;
        GetFillRect(rcSource, rcCut);
        const ColorA kColor = GetImageColor();
        pDraw->DrawImage(m_pTexture, rcCut.iLeft, rcCut.iTop, rcCut.iRight, rcCut.iBottom, rcFill.iLeft, rcFill.iTop,
                         rcFill.iRight, rcFill.iBottom, IsTiled(), &kColor);
        return;
    }
    const ColorA kBack = GetBackColor();
    if (kBack.a > 0.0001f)
        pDraw->FillRect(rcFill.iLeft, rcFill.iTop, rcFill.iRight, rcFill.iBottom, kBack.r, kBack.g, kBack.b, kBack.a);
}

QCLASS_REGISTER(CQProgressUI, CQWndUI)
