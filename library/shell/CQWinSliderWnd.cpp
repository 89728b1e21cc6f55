/*
 * Holds a range and a position in this object and computes from them where the thumb lies.
 * SetRange and SetPos both clamp the position, and GetThumbRect relies on that to keep the thumb
 * on its track.
 */
#include "library/shell/CQWinSliderWnd.h"

#include <algorithm>

bool CQWinSliderWnd::Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle)
{
    return CreateControl(pParent, "msctls_trackbar32", rect, uExtraStyle);
}

void CQWinSliderWnd::SetRange(int iMinimum, int iMaximum)
{
    m_iMinimum = iMinimum;
    // A maximum below the minimum is raised to it, as std::clamp needs ordered bounds:
    // SetRange(10, 5) gives the range 10 to 10.
    m_iMaximum = std::max(iMinimum, iMaximum);
    m_iPosition = std::clamp(m_iPosition, m_iMinimum, m_iMaximum);
    Invalidate(nullptr);
}

void CQWinSliderWnd::SetPos(int iPosition, bool bRedraw)
{
    m_iPosition = std::clamp(iPosition, m_iMinimum, m_iMaximum);
    if (bRedraw)
        Invalidate(nullptr);
}

CQWnd::TRect CQWinSliderWnd::GetThumbRect()
{
    TRect client = GetClientRect();
    int iTrack = std::max(0, client.Width() - THUMB_WIDTH);
    int iSpan = m_iMaximum - m_iMinimum;
    // With a client width of 210 the track is 200, so position 25 in 0 to 100 puts the left edge
    // at 50. The product is taken in 64 bits because it can exceed an int before the division. An
    // empty range puts the thumb at 0 instead of dividing by zero.
    int iLeft = iSpan > 0 ? static_cast<int>(static_cast<int64_t>(m_iPosition - m_iMinimum) * iTrack / iSpan) : 0;
    return {iLeft, 0, iLeft + THUMB_WIDTH, client.iBottom};
}

QCLASS_REGISTER(CQWinSliderWnd, CQWinWnd)
