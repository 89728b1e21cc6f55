/*
 * Lays out four parts (two end buttons, a track and a thumb) along one axis and turns mouse input
 * into events for the parent. Layout computes the part rectangles from the widget's rectangle
 * whenever that is created, loaded or moved; hit testing, dragging and drawing then share them.
 * OnEvent remembers the hovered and pressed part, and GetPartAppearance derives each part's look
 * state from the two. A drag moves the thumb at once and reports EV_POS, while clicks only report
 * EV_LINE or EV_PAGE. The position itself changes through SetPos alone.
 */
#include "library/ui/CQScrollUI.h"

#include <algorithm>

#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CQTexture.h"
#include "library/ui/CQLookColumns.h"

uint32_t CQScrollUI::EV_LINE = 0;
uint32_t CQScrollUI::EV_PAGE = 0;
uint32_t CQScrollUI::EV_POS = 0;

namespace
{
TEventEntry s_aScrollEvents[] = {
    {"CQScrollUI::EV_LINE", &CQScrollUI::EV_LINE},
    {"CQScrollUI::EV_PAGE", &CQScrollUI::EV_PAGE},
    {"CQScrollUI::EV_POS", &CQScrollUI::EV_POS},
};
TEventCategory s_ScrollCategory = {0, 3, s_aScrollEvents};

bool Holds(const CQScrollUI::TPartRect& rc, float fX, float fY)
{
    // Right and bottom edges are excluded, so a point on the border between two adjoining parts
    // belongs to just one of them.
    return rc.fLeft <= fX && fX < rc.fRight && rc.fTop <= fY && fY < rc.fBottom;
}
}  // namespace

CQScrollUI::CQScrollUI()
{
    m_nLook = FindLookTemplate("scroll_def");
}

bool CQScrollUI::Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId,
                        bool bVertical)
{
    CQWndUI::Create(pParent, iLeft, iTop, iRight, iBottom, iId);
    m_bVertical = bVertical;
    // The base Create runs before the orientation is stored, so the parts are laid out again once
    // both are known.
    Layout();
    return true;
}

bool CQScrollUI::LoadVars(CQVarObject& source)
{
    const bool bLoaded = CQWndUI::LoadVars(source);
    Layout();
    return bLoaded;
}

void CQScrollUI::SetRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, bool bMoveChildren)
{
    CQWndUI::SetRect(iLeft, iTop, iRight, iBottom, bMoveChildren);
    // Must follow the base call, because Layout reads the new rectangle through GetRect.
    Layout();
}

void CQScrollUI::Metrics(float& fWidth, float& fHeight, float& fAspect)
{
    fWidth = fHeight = fAspect = 1.0f;
    CQUIDesktop* pDesktop = GetDesktop();
    if (!pDesktop)
        return;
    // Zero sizes are passed over and the 1.0 stays, since callers divide by these numbers.
    if (pDesktop->GetVirtualWidth() > 0 && pDesktop->GetVirtualHeight() > 0)
    {
        fWidth = float(pDesktop->GetVirtualWidth());
        fHeight = float(pDesktop->GetVirtualHeight());
    }
    if (pDesktop->GetWidth() > 0 && pDesktop->GetHeight() > 0)
        fAspect = float(pDesktop->GetWidth()) / float(pDesktop->GetHeight());
}

void CQScrollUI::Layout()
{
    float fW, fH, fA;
    Metrics(fW, fH, fA);
    const TRect rc = GetRect();
    const float b = float(rc.iLeft) / fW, d = float(rc.iTop) / fH;
    const float e = float(rc.iRight) / fW, h = float(rc.iBottom) / fH;
    if (m_bVertical)
    {
        // Multiplying a width fraction by the aspect gives the height fraction of a square button.
        // With a virtual size of 1024x768 on a 1280x800 screen, a bar 16 units wide has e - b =
        // 0.015625 and s = 1.6 * 0.015625 = 0.025, which is 20 pixels both ways.
        const float s = fA * (e - b);
        m_aParts[PART_PREV] = {b, d, e, d + s};
        m_aParts[PART_NEXT] = {b, h - s, e, h};
        m_aParts[PART_TRACK] = {b, d + s, e, h - s};
        // The thumb is as long as a button and starts right behind the first one; SetPos moves it
        // from there.
        m_aParts[PART_THUMB] = {b, d + s, e, d + 2.0f * s};
    }
    else
    {
        const float s = fA * (h - d);
        m_aParts[PART_PREV] = {b, d, b + s, h};
        m_aParts[PART_NEXT] = {e - s, d, e, h};
        m_aParts[PART_TRACK] = {b + s, d, e - s, h};
        m_aParts[PART_THUMB] = {b + s, d, b + 2.0f * s, h};
    }
}

float CQScrollUI::TrackStart() const
{
    return m_bVertical ? m_aParts[PART_TRACK].fTop : m_aParts[PART_TRACK].fLeft;
}

float CQScrollUI::TrackLength() const
{
    const TPartRect& rc = m_aParts[PART_TRACK];
    return m_bVertical ? rc.fBottom - rc.fTop : rc.fRight - rc.fLeft;
}

float CQScrollUI::ThumbStart() const
{
    return m_bVertical ? m_aParts[PART_THUMB].fTop : m_aParts[PART_THUMB].fLeft;
}

float CQScrollUI::ThumbLength() const
{
    const TPartRect& rc = m_aParts[PART_THUMB];
    return m_bVertical ? rc.fBottom - rc.fTop : rc.fRight - rc.fLeft;
}

void CQScrollUI::MoveThumb(float fStart)
{
    TPartRect& rc = m_aParts[PART_THUMB];
    // Taken before the edges change, because ThumbLength reads the same rectangle.
    const float fLength = ThumbLength();
    if (m_bVertical)
    {
        rc.fTop = fStart;
        rc.fBottom = fStart + fLength;
    }
    else
    {
        rc.fLeft = fStart;
        rc.fRight = fStart + fLength;
    }
}

void CQScrollUI::SetPos(int32_t iPos)
{
    // The range is the divisor below, so zero has to leave here.
    if (m_iRange == 0)
        return;
    // The bounds are ordered by min and max because std::clamp needs low before high: a range of
    // -10 allows -10 to 0.
    m_iPos = std::clamp(iPos, std::min(0, m_iRange), std::max(0, m_iRange));
    if (m_bDragging)
        return;
    // The thumb's start can travel the track less its own length. With room 0.75, range 200 and
    // position 50 it sits 0.1875 behind the track's start.
    const float fRoom = TrackLength() - ThumbLength();
    MoveThumb(TrackStart() + fRoom * float(m_iPos) / float(m_iRange));
}

int CQScrollUI::PartAt(float fX, float fY)
{
    if (g_pHoverWnd != this)
        return PART_NONE;
    // The thumb lies on the track, so it has to be tested first or the track would take its hits.
    static const int s_aiOrder[] = {PART_PREV, PART_NEXT, PART_THUMB, PART_TRACK};
    for (int iPart : s_aiOrder)
        if (Holds(m_aParts[iPart], fX, fY))
            return iPart;
    return PART_NONE;
}

bool CQScrollUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    // A return of true lets the event pass on; false means the bar used it.
    if (uId == 0 || !pInput || (uId != CQInput::MOUSE_MOVE && uId != CQInput::MOUSE_LBD && uId != CQInput::MOUSE_LBU))
        return true;
    float fW, fH, fA;
    Metrics(fW, fH, fA);
    const float fX = float(pInput->m_iX) / fW, fY = float(pInput->m_iY) / fH;
    const float fAlong = m_bVertical ? fY : fX;
    if (uId == CQInput::MOUSE_MOVE)
    {
        // Hover is followed during a drag as well, since the drawn state depends on it.
        m_iHoverPart = PartAt(fX, fY);
        if (m_iPressedPart != PART_THUMB)
            return true;
        // A drag depends on the pressed part, not on what is under the pointer, so it goes on when
        // the pointer slides off the thumb. Subtracting the grab offset keeps the thumb from
        // jumping to the pointer.
        const float fGrab = m_bVertical ? m_afGrab[1] : m_afGrab[0];
        // Kept as an offset into the track, so a thumb at the end gives exactly the range.
        const float fRoom = std::max(0.0f, TrackLength() - ThumbLength());
        const float fOffset = std::clamp(fAlong - fGrab - TrackStart(), 0.0f, fRoom);
        MoveThumb(TrackStart() + fOffset);
        // The share of the room is scaled to the range and truncated: offset 0.375 of room 0.75
        // with range 5 gives 2.5, sent as 2. A thumb that fills the track has no room and sends 0.
        CScrollEvent kEvent(&EV_POS);
        (m_bVertical ? kEvent.m_iVertical : kEvent.m_iHorizontal) =
            fRoom == 0.0f ? 0 : int32_t(fOffset / fRoom * float(m_iRange));
        // While this is set, a SetPos from the parent stores the position but leaves the thumb
        // alone. Otherwise the thumb would snap to the truncated position under the user's
        // pointer.
        m_bDragging = true;
        if (GetParent())
            GetParent()->OnEvent(&kEvent);
        m_bDragging = false;
        return false;
    }
    if (uId == CQInput::MOUSE_LBD)
    {
        m_iPressedPart = PartAt(fX, fY);
        if (m_iPressedPart == PART_THUMB)
        {
            // Where inside the thumb the button went down, kept for the moves that follow.
            m_afGrab[0] = fX - m_aParts[PART_THUMB].fLeft;
            m_afGrab[1] = fY - m_aParts[PART_THUMB].fTop;
        }
        return m_iPressedPart == PART_NONE;
    }
    if (m_iPressedPart == PART_NONE)
        return true;
    const int iPart = PartAt(fX, fY);
    const int iPressed = m_iPressedPart;
    // Cleared before the parent is told, so the bar is already released if the handler calls back
    // into it.
    m_iPressedPart = PART_NONE;
    // A click needs press and release on the same part. Letting go of the thumb just ends the
    // drag, whose moves were already reported.
    if (iPart != iPressed || iPart == PART_THUMB)
        return true;
    CScrollEvent kEvent(iPart == PART_TRACK ? &EV_PAGE : &EV_LINE);
    int32_t iValue = iPart == PART_PREV ? -1 : 1;
    // A click on the track pages towards the pointer: with the thumb starting at 0.3, a release at
    // 0.6 gives 1 and one at 0.2 gives -1. The other axis keeps its default -1, which is also a
    // valid step, so the receiver must read the field of the bar's own axis.
    if (iPart == PART_TRACK)
        iValue = fAlong >= ThumbStart() ? 1 : -1;
    (m_bVertical ? kEvent.m_iVertical : kEvent.m_iHorizontal) = iValue;
    if (GetParent())
        GetParent()->OnEvent(&kEvent);
    return false;
}

CQScrollUI::CScrollLook* CQScrollUI::GetScrollLook()
{
    // The base version is named explicitly, because the override below calls this method and a
    // virtual call would recurse without end.
    return CScrollLook::DynamicCast(CQWndUI::GetLookTemplate());
}

CQWndUI::CLook* CQScrollUI::GetLookTemplate()
{
    return GetScrollLook();
}

CQString CQScrollUI::GetPartsTexture()
{
    CScrollLook* pLook = GetScrollLook();
    return pLook ? pLook->m_strTexture : GetTextureName();
}

void CQScrollUI::GetPartAppearance(int iPart, TPartRect& rcOut, ColorA& kColor, TRect& rcSource)
{
    if (iPart < 0 || iPart >= PART_COUNT)
        return;
    rcOut = m_aParts[iPart];
    CScrollLook* pLook = GetScrollLook();
    // Without a look the colour and source stay as the caller preset them, so both must be
    // initialised before the call.
    if (!pLook)
        return;
    const bool bHover = g_pHoverWnd == this;
    int iState = CScrollLook::STATE_NORMAL;
    // While one part is pressed no other lights up: press one button and slide to the other, and
    // both are drawn normal.
    if (bHover && iPart == m_iPressedPart && iPart == m_iHoverPart)
        iState = CScrollLook::STATE_PUSHED;
    else if (bHover && m_iPressedPart == PART_NONE && iPart == m_iHoverPart)
        iState = CScrollLook::STATE_HIGHLIGHTED;
    kColor = pLook->m_aParts[iPart][iState].m_kColor;
    rcSource = pLook->m_aParts[iPart][iState].m_rcTexture;
}

void CQScrollUI::DrawText(float fTime)
{
    CQWndUI::DrawText(fTime);
    CDraw* pDraw = GetDraw();
    if (!pDraw)
        return;
    float fW, fH, fA;
    Metrics(fW, fH, fA);
    const CQString strTexture = GetPartsTexture();
    // Created anew for each draw and owned here until the delete at the end, so a return added in
    // between would leak it.
    CQTexture* pTexture = strTexture.IsEmpty() ? nullptr : pDraw->CreateTexture(strTexture);
    const TImageInfo kImage = GetImageInfo();
    for (int iPart = 0; iPart < PART_COUNT; ++iPart)
    {
        // Without a look: the image colour, the track fainter so the thumb shows.
        ColorA kColor = GetImageColor();
        if (iPart == PART_TRACK)
            kColor.a *= 0.35f;
        TRect rcSource{0, 0, -1, -1};
        TPartRect rc;
        GetPartAppearance(iPart, rc, kColor, rcSource);
        const int32_t iL = int32_t(rc.fLeft * fW), iT = int32_t(rc.fTop * fH);
        const int32_t iR = int32_t(rc.fRight * fW), iB = int32_t(rc.fBottom * fH);
        if (pTexture)
            pDraw->DrawImage(pTexture, rcSource.iLeft, rcSource.iTop, rcSource.iRight, rcSource.iBottom, iL, iT, iR,
                             iB, kImage.m_bTiled, &kColor);
        else
            pDraw->FillRect(iL, iT, iR, iB, kColor.r, kColor.g, kColor.b, kColor.a);
    }
    delete pTexture;
}

bool CQScrollUI::CScrollLook::Load(CQVarObject& row)
{
    CLook::Load(row);
    row.GetStr(m_strTexture, CQSID("texture"));
    // Names follow the order of the look's part and state enums and build columns such as
    // "prev_tex_nrc" and "thumb_tex_hclr". A missing cell leaves the default from TState.
    static const char* const s_apszParts[PART_COUNT] = {"prev", "next", "thumb", "athumb"};
    static const char s_acStates[STATE_COUNT] = {'n', 'h', 'p'};
    for (int p = 0; p < PART_COUNT; ++p)
    {
        for (int s = 0; s < STATE_COUNT; ++s)
        {
            CQString strRect, strColor;
            strRect.Format("%s_tex_%crc", s_apszParts[p], s_acStates[s]);
            strColor.Format("%s_tex_%cclr", s_apszParts[p], s_acStates[s]);
            ReadLookRect(row, strRect.GetText(), m_aParts[p][s].m_rcTexture);
            ReadLookColor(row, strColor.GetText(), m_aParts[p][s].m_kColor);
        }
    }
    return true;
}

static const CQEventCategoryRegistrar s_ScrollEventRegistrar(s_ScrollCategory);

QCLASS_REGISTER(CQScrollUI, CQWndUI)
QCLASS_REGISTER(CQScrollUI::CScrollLook, CQWndUI::CLook)
QCLASS_REGISTER_ABSTRACT(CQScrollUI::CScrollEvent, CQEvent)
