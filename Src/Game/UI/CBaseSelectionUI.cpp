/*
 * Turns the pixels of a mouse drag into a shape that can be drawn and asked what lies inside it.
 * Begin sets the start point and must come first, Extend adds each new one, and the shape stays in
 * screen pixels. ContainsObject is shared: it projects an object to a pixel and leaves the verdict
 * to the subclass's ContainsPoint, so a new shape needs just its own point test. Virtual desktop
 * units serve for display, and PixelToVirtual makes them from the stored pixels.
 */
#include "Src/Game/UI/CBaseSelectionUI.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiCamera.h"
#include "library/shell/CQUIDesktop.h"

namespace
{
// The differences are taken in double, so points at opposite ends of the int32 range do not
// overflow.
double SelectionSegmentLength(const CLassoSelectionUI::TPoint& a, const CLassoSelectionUI::TPoint& b)
{
    const double dX = double(b.iX) - double(a.iX);
    const double dY = double(b.iY) - double(a.iY);
    return std::sqrt(dX * dX + dY * dY);
}
}  // namespace

// Without an object, a camera or a desktop the answer is false, so nothing gets selected by
// accident.
bool CBaseSelectionUI::ContainsObject(CMapObject* pObject, NiCamera* pkCamera)
{
    if (!pObject)
        return false;
    if (!pkCamera)
    {
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        pkCamera = pApp ? pApp->GetCamera() : nullptr;
    }
    CQUIDesktop* pDesktop = GetDesktop();
    if (!pkCamera || !pDesktop)
        return false;
    // WorldToScreen leaves its outputs untouched for a point behind the
    // camera and gives them for one merely outside the frustum.
    const float fUntouched = -1.0e30f;
    float fX = fUntouched, fY = fUntouched;
    pkCamera->WorldToScreen(ScenePoint(pObject->GetPosition()), fX, fY);
    if (fX == fUntouched || fY == fUntouched)
        return false;
    const int32_t iVirtW = pDesktop->GetVirtualWidth(), iVirtH = pDesktop->GetVirtualHeight();
    if (iVirtW <= 0 || iVirtH <= 0)
        return false;
    // The projection is a fraction of the screen with y pointing up, hence the flip. It goes
    // through virtual units to pixels, truncated both times: with a 1024x768 desktop on a
    // 1920x1080 screen, (0.5, 0.25) becomes (512, 576) and then (960, 810).
    const double dVX = std::trunc(double(iVirtW) * fX);
    const double dVY = std::trunc(double(iVirtH) - double(iVirtH) * fY);
    const double dPX = std::trunc(double(pDesktop->GetWidth()) * dVX / iVirtW);
    const double dPY = std::trunc(double(pDesktop->GetHeight()) * dVY / iVirtH);
    // Far outside the screen cannot be inside a drag, and must not overflow.
    if (std::fabs(dPX) > 1.0e8 || std::fabs(dPY) > 1.0e8)
        return false;
    return ContainsPoint(int32_t(dPX), int32_t(dPY));
}

// Without a desktop, or with one of no size, the point stays as it is, which also avoids a
// division by zero.
void CBaseSelectionUI::PixelToVirtual(int32_t& iX, int32_t& iY) const
{
    const CQUIDesktop* pDesktop = GetDesktop();
    if (!pDesktop || pDesktop->GetWidth() <= 0 || pDesktop->GetHeight() <= 0)
        return;
    // The product is formed in 64 bits before the division: 960 on a 1920 wide screen with 1024
    // virtual units gives 983040 / 1920 = 512.
    iX = int32_t(int64_t(pDesktop->GetVirtualWidth()) * iX / pDesktop->GetWidth());
    iY = int32_t(int64_t(pDesktop->GetVirtualHeight()) * iY / pDesktop->GetHeight());
}

void CRectSelectionUI::Begin(int32_t iX, int32_t iY)
{
    m_iStartX = m_iEndX = iX;
    m_iStartY = m_iEndY = iY;
    PlaceWindow();
}

void CRectSelectionUI::Extend(int32_t iX, int32_t iY)
{
    m_iEndX = iX;
    m_iEndY = iY;
    PlaceWindow();
}

// The corners are sorted first, since a drag may run left or up from its start.
void CRectSelectionUI::PlaceWindow()
{
    int32_t iLeft = std::min(m_iStartX, m_iEndX), iTop = std::min(m_iStartY, m_iEndY);
    int32_t iRight = std::max(m_iStartX, m_iEndX), iBottom = std::max(m_iStartY, m_iEndY);
    PixelToVirtual(iLeft, iTop);
    PixelToVirtual(iRight, iBottom);
    SetRect(iLeft, iTop, iRight, iBottom, false);
}

// Half-open in both directions: a drag from 10 to 50 holds 10 and 49 but not 50, and one without
// width or height holds nothing.
bool CRectSelectionUI::ContainsPoint(int32_t iX, int32_t iY)
{
    return std::min(m_iStartX, m_iEndX) <= iX && iX < std::max(m_iStartX, m_iEndX) &&
           std::min(m_iStartY, m_iEndY) <= iY && iY < std::max(m_iStartY, m_iEndY);
}

// The limit itself still counts as small, and both sides must keep to it: 10 by 10 passes for 10,
// 11 by 2 does not.
bool CRectSelectionUI::IsSmallerThan(int32_t iSize)
{
    const int64_t iWidth = std::abs(int64_t(m_iEndX) - m_iStartX);
    const int64_t iHeight = std::abs(int64_t(m_iEndY) - m_iStartY);
    return iWidth <= iSize && iHeight <= iSize;
}

bool CLassoSelectionUI::ChildrenReady()
{
    m_kPathColor = ColorA(0.0f, 1.0f, 0.0f, 1.0f);
    m_kCloseColor = ColorA(0.0f, 0.862745f, 0.0f, 0.470588f);
    return CBaseSelectionUI::ChildrenReady();
}

void CLassoSelectionUI::Begin(int32_t iX, int32_t iY)
{
    m_kPath.clear();
    m_kPath.push_back({iX, iY});
}

void CLassoSelectionUI::Extend(int32_t iX, int32_t iY)
{
    if (m_kPath.empty())
        return;
    // A repeated point would add a segment of no length and let the path grow while the mouse
    // rests.
    if (m_kPath.back().iX == iX && m_kPath.back().iY == iY)
        return;
    m_kPath.push_back({iX, iY});
    Trim();
}

double CLassoSelectionUI::PathLength() const
{
    double dSum = 0.0;
    for (size_t i = 1; i < m_kPath.size(); ++i)
        dSum += SelectionSegmentLength(m_kPath[i - 1], m_kPath[i]);
    return dSum;
}

// Forgets the oldest points until the stroke fits. Segments of 2000, 1000 and 1000 add up to 4000,
// so the first goes and 2000 remain. The newest point is kept even when the last segment alone is
// too long.
void CLassoSelectionUI::Trim()
{
    if (m_kPath.size() < 2)
        return;
    double dSum = PathLength();
    size_t nDrop = 0;
    while (dSum > MAX_PATH_LENGTH && m_kPath.size() - nDrop > 1)
    {
        dSum -= SelectionSegmentLength(m_kPath[nDrop], m_kPath[nDrop + 1]);
        ++nDrop;
    }
    m_kPath.erase(m_kPath.begin(), m_kPath.begin() + ptrdiff_t(nDrop));
}

// Counts the edges crossed by a ray running right from the point; an odd number means inside. In a
// square from 0 to 10, the point (5, 5) meets just the edge at x = 10 and is inside.
bool CLassoSelectionUI::ContainsPoint(int32_t iX, int32_t iY)
{
    if (m_kPath.empty())
        return false;
    bool bInside = false;
    const size_t n = m_kPath.size();
    for (size_t i = 0; i < n; ++i)
    {
        // The segment from each point to the next, the last closing on the first.
        const TPoint& a = m_kPath[i];
        const TPoint& b = m_kPath[(i + 1) % n];
        // An edge counts when one end is above the ray and the other is not, so a corner shared by
        // two edges is not counted twice. Level edges drop out here, which keeps the division
        // below from dividing by zero.
        if ((iY < a.iY) == (iY < b.iY))
            continue;
        const double dCross =
            double(a.iX) + (double(iY) - a.iY) / (double(b.iY) - a.iY) * (double(b.iX) - a.iX);
        if (dCross > iX)
            bInside = !bInside;
    }
    return bInside;
}

// Measures the length along the stroke, not its extent: 6 pixels out and 6 back make 12.
bool CLassoSelectionUI::IsSmallerThan(int32_t iSize)
{
    if (m_kPath.size() < 2)
        return false;
    return PathLength() <= iSize;
}

void CLassoSelectionUI::DrawText(float)
{
    if (!m_pDraw || m_kPath.size() < 2)
        return;
    const float fAlpha = GetAlpha();
    // The conversion works on a copy, because m_kPath must stay in pixels for the hit test.
    std::vector<TPoint> kVirtual = m_kPath;
    for (TPoint& p : kVirtual)
        PixelToVirtual(p.iX, p.iY);
    for (size_t i = 1; i < kVirtual.size(); ++i)
        m_pDraw->DrawLine(kVirtual[i - 1].iX, kVirtual[i - 1].iY, kVirtual[i].iX, kVirtual[i].iY, m_kPathColor.r,
                          m_kPathColor.g, m_kPathColor.b, m_kPathColor.a * fAlpha, 1);
    // The closing line shows the edge that ContainsPoint adds from the last point to the first.
    m_pDraw->DrawLine(kVirtual.back().iX, kVirtual.back().iY, kVirtual.front().iX, kVirtual.front().iY,
                      m_kCloseColor.r, m_kCloseColor.g, m_kCloseColor.b, m_kCloseColor.a * fAlpha, 1);
}

QCLASS_REGISTER(CBaseSelectionUI, CQWndUI)
QCLASS_REGISTER(CRectSelectionUI, CBaseSelectionUI)
QCLASS_REGISTER(CLassoSelectionUI, CBaseSelectionUI)
