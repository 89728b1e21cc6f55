/*
 * Keeps the text of each part and the right edges that divide the bar. Create fixes the number of
 * parts and sizes m_Texts to match, SetText and GetPartText check their index against that number,
 * and ArrangeChildren recomputes the edges on every layout. The bottom anchor lets the parent's
 * layout set the bar's width and place.
 */
#include "library/shell/CQWinStatusWnd.h"

#include "platform/window/OSWindowSystem.h"

CQWinStatusWnd::CQWinStatusWnd()
{
    m_uAnchor = ANCHOR_BOTTOM;
}

bool CQWinStatusWnd::Create(CQWinWnd* pParent, int iPartCount)
{
    if (!pParent || iPartCount <= 0)
        return false;
    // The width starts at 0, since a bottom-anchored child is stretched across the parent's free
    // width at the next layout; only BAR_HEIGHT is kept from here.
    OSWindowHandle hWnd =
        OSWindowSystem::CreateWindow(0, "msctls_statusbar32", "",
                                     OSWS_CHILD | OSWS_VISIBLE | OSWS_CLIPSIBLINGS | OSWS_CLIPCHILDREN, 0, 0, 0,
                                     BAR_HEIGHT, pParent->GetHandle());
    if (!hWnd)
        return false;
    m_iPartCount = iPartCount;
    m_Texts.assign(static_cast<size_t>(iPartCount), CQString());
    return Attach(pParent, hWnd);
}

bool CQWinStatusWnd::SetText(int iPart, const char* pszText)
{
    if (iPart < 0 || iPart >= m_iPartCount)
        return false;
    // A null text clears the part.
    m_Texts[static_cast<size_t>(iPart)] = pszText ? pszText : "";
    Invalidate(nullptr);
    Update();
    return true;
}

CQString CQWinStatusWnd::GetPartText(int iPart) const
{
    return iPart >= 0 && iPart < m_iPartCount ? m_Texts[static_cast<size_t>(iPart)] : CQString();
}

void CQWinStatusWnd::ArrangeChildren()
{
    CQWinWnd::ArrangeChildren();
    // Before a successful Create there are no parts, and back() below needs at least one edge.
    if (m_iPartCount <= 0)
        return;
    TRect client = GetClientRect();
    m_PartEdges.resize(static_cast<size_t>(m_iPartCount));
    // The multiplication comes before the division, so rounding does not add up: three parts of a
    // width of 100 end at 33, 66 and 100.
    for (int i = 0; i < m_iPartCount; ++i)
        m_PartEdges[static_cast<size_t>(i)] = (i + 1) * client.Width() / m_iPartCount;
    m_PartEdges.back() = client.iRight;
    Invalidate(nullptr);
    Update();
}

QCLASS_REGISTER(CQWinStatusWnd, CQWinWnd)
