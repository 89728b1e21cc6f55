/*
 * Turns thumb drags, track presses and button clicks into a position within a range, and reports
 * each change upwards. The slider converts between pixel offset and value, moves its thumb and
 * sends SCROLLED to its parent; the scroll window passes button clicks to the slider and answers
 * SCROLLED by running the script handler OnScroll. The position is stored before the event goes
 * out, so handlers read the new one. The script functions at the end take a scroll window and work
 * on its slider.
 */
#include "library/ui/UISlider.h"

#include <cmath>

#include <lua.hpp>

#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQUI.h"
#include "library/ui/UIButton.h"

// The event table below holds this variable's address, so the id can be filled in after the table
// is built. Read it at run time instead of copying it early.
uint32_t uislider::SCROLLED = 0;

namespace
{
TEventEntry s_aSliderEvents[] = {{"CQSlider::SCROLLED", &uislider::SCROLLED}};
TEventCategory s_SliderCategory = {0, 1, s_aSliderEvents};

float ExtentAlong(const uipanel& kPanel, bool bVertical)
{
    return bVertical ? kPanel.GetHeight() : kPanel.GetWidth();
}

// Items 1 to 3 of a table of numbers (template tables fall back to theirs).
bool ReadRange(lua_State* L, int iIndex, float* pfOut)
{
    if (!lua_istable(L, iIndex))
        return false;
    for (int i = 0; i < 3; ++i)
    {
        lua_pushinteger(L, i + 1);
        lua_gettable(L, iIndex);
        const bool bNumber = lua_isnumber(L, -1) != 0;
        if (bNumber)
            pfOut[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (!bNumber)
            return false;
    }
    return true;
}
}  // namespace

bool uislider::Create(const CQSID& kName, uiwnd* pParent, lua_State* L)
{
    if (!uiwnd::Create(kName, pParent, L))
        return false;
    if (TakeTableField(L, "vertical"))
        m_bVertical = lua_toboolean(L, -1) != 0;
    // Popped whether or not the field was found, since TakeTableField leaves one value on the
    // stack either way.
    lua_pop(L, 1);
    float afRange[3];
    const int iTop = lua_gettop(L);
    // Minimum, maximum and step are taken together or not at all: {0, 100} fails on the third item
    // and leaves the defaults.
    if (TakeTableField(L, "range") && ReadRange(L, iTop + 1, afRange))
        m_fMin = afRange[0], m_fMax = afRange[1], m_fStep = afRange[2];
    lua_settop(L, iTop);
    // Starts at the minimum without moving the thumb or sending SCROLLED.
    m_fPos = m_fMin;
    return true;
}

void uislider::LoadLayout()
{
    uiwnd::LoadLayout();
    // Null if there is no such child or it is not a uibtn; the slider then still keeps a position,
    // just with nothing to move.
    m_pThumb = uibtn::DynamicCast(FindChild(CQSID("ThumbBtn")));
}

void uislider::RemoveChild(uiwnd* pChild)
{
    // The pointer must not outlive the child. A drag ends with it, because the release that would
    // end it comes from the thumb.
    if (pChild == m_pThumb)
        m_pThumb = nullptr, m_bDragging = false;
    uiwnd::RemoveChild(pChild);
}

float uislider::GetTrack() const
{
    // The way the thumb can travel: a slider 200 long with a thumb of 20 has a track of 180. A
    // thumb longer than the slider gives 0.
    const float fTrack = ExtentAlong(*this, m_bVertical) - (m_pThumb ? ExtentAlong(*m_pThumb, m_bVertical) : 0.0f);
    return fTrack > 0.0f ? fTrack : 0.0f;
}

float uislider::PosFromOffset(float fOffset) const
{
    const float fTrack = GetTrack();
    // A track of no length has one place: the minimum.
    if (!(fTrack > 0.0f))
        return m_fMin;
    fOffset = fOffset < 0.0f ? 0.0f : fOffset > fTrack ? fTrack : fOffset;
    // With range 0 to 100 and track 180, offset 45 gives 25.
    return m_fMin + (m_fMax - m_fMin) * fOffset / fTrack;
}

// Steps are counted from zero and not from the minimum: with step 5, 12 becomes 10 and 13 becomes
// 15. Callers clamp afterwards, as a snapped value can leave the range. Step 0 means no snapping
// and avoids the division.
float uislider::Snap(float fValue) const
{
    if (m_fStep == 0.0f)
        return fValue;
    return m_fStep * std::trunc(fValue / m_fStep + 0.5f);
}

// Besides returning the thumb's offset this stores the snapped, clamped value in m_fPos. The
// offset is cut to whole pixels: value 3 in 0 to 7 on a track of 100 gives 300 / 7, so 42.
float uislider::OffsetFromPos(float fValue)
{
    fValue = Snap(fValue);
    m_fPos = fValue < m_fMin ? m_fMin : fValue > m_fMax ? m_fMax : fValue;
    if (!(m_fMax > m_fMin))
        return 0.0f;
    const float fScaled = float(int32_t((m_fPos - m_fMin) * GetTrack()));
    return float(int32_t(fScaled / (m_fMax - m_fMin)));
}

void uislider::SetPos(float fValue)
{
    // An empty range has no position to set, so neither the thumb nor the parent hears of it.
    // Otherwise SCROLLED goes out even if the value is unchanged.
    if (!(m_fMax > m_fMin))
        return;
    const float fOffset = OffsetFromPos(fValue);
    if (m_pThumb)
    {
        m_pThumb->SetFirstAnchorOffset(m_bVertical, fOffset);
        m_pThumb->UpdateRect();
    }
    NotifyScrolled();
}

void uislider::MoveThumbTo(float fOffset)
{
    if (!(m_fMax > m_fMin))
        return;
    const float fTrack = GetTrack();
    fOffset = fOffset < 0.0f ? 0.0f : fOffset > fTrack ? fTrack : fOffset;
    // With range 0 to 100, step 10 and track 200, offset 47 means 23.5 and snaps to 20, yet the
    // thumb stays at 47 until the button is released.
    float fValue = Snap(PosFromOffset(fOffset));
    m_fPos = fValue < m_fMin ? m_fMin : fValue > m_fMax ? m_fMax : fValue;
    // The thumb follows the pointer; the value is snapped.
    if (m_pThumb)
    {
        m_pThumb->SetFirstAnchorOffset(m_bVertical, fOffset);
        m_pThumb->UpdateRect();
    }
    NotifyScrolled();
}

void uislider::NotifyScrolled()
{
    if (!m_pParent)
        return;
    CQInput::CEvent kScrolled(&SCROLLED);
    m_pParent->OnChildEvent(kScrolled, this);
}

bool uislider::OnChildEvent(CQInput::CEvent& kEvent, uiwnd* pChild)
{
    // Events from other children pass through untouched; beyond this test m_pThumb is known not to
    // be null.
    if (!pChild || pChild != m_pThumb)
        return true;
    if (!(m_fMax > m_fMin))
        return false;
    const uint32_t uId = kEvent.GetId();
    if (uId == CQInput::MOUSE_LBD)
    {
        m_afLastDrag[0] = kEvent.m_fScreenX;
        m_afLastDrag[1] = kEvent.m_fScreenY;
        m_bDragging = true;
    }
    else if (uId == CQInput::MOUSE_LBU)
    {
        m_bDragging = false;
        // Setting the stored value again moves the thumb from the pointer's place to that of the
        // snapped value, and sends one more SCROLLED.
        SetPos(m_fPos);
    }
    else if (uId == CQInput::MOUSE_MOVE && m_bDragging)
    {
        const float fMoved = m_bVertical ? kEvent.m_fScreenY - m_afLastDrag[1] : kEvent.m_fScreenX - m_afLastDrag[0];
        // Each move adds only the distance since the last one. As the offset is clamped, overshoot
        // past an end is forgotten and the thumb moves as soon as the pointer turns back.
        MoveThumbTo(m_pThumb->GetFirstAnchorOffset(m_bVertical) + fMoved);
        m_afLastDrag[0] = kEvent.m_fScreenX;
        m_afLastDrag[1] = kEvent.m_fScreenY;
    }
    return true;
}

bool uislider::HandleInput(CQInput::CEvent& kEvent)
{
    // The base class goes first: a press on the thumb reaches OnChildEvent and sets m_bDragging,
    // which keeps the jump below from running for it.
    const bool bResult = uiwnd::HandleInput(kEvent);
    if (!m_bDragging && kEvent.GetId() == CQInput::MOUSE_LBD && m_iVisibility != UI_HIDDEN)
    {
        const float fEdge = m_bVertical ? std::min(m_kRect.fTop, m_kRect.fBottom)
                                        : std::min(m_kRect.fLeft, m_kRect.fRight);
        const float fPointer = m_bVertical ? kEvent.m_fScreenY : kEvent.m_fScreenX;
        const float fHalfThumb = m_pThumb ? ExtentAlong(*m_pThumb, m_bVertical) / 2.0f : 0.0f;
        // Centres the thumb on the pointer: edge 100, thumb 20 and pointer 155 give offset 45.
        SetPos(PosFromOffset(fPointer - fEdge - fHalfThumb));
    }
    return bResult;
}

void uiscroll::OnLoad()
{
    // The children are found before the base class's OnLoad, so the pointers are ready for
    // anything it sets off.
    m_pUpBtn = uibtn::DynamicCast(FindChild(CQSID("UpBtn")));
    m_pDownBtn = uibtn::DynamicCast(FindChild(CQSID("DownBtn")));
    m_pSlider = uislider::DynamicCast(FindChild(CQSID("Slider")));
    uiwnd::OnLoad();
}

void uiscroll::RemoveChild(uiwnd* pChild)
{
    if (pChild == m_pUpBtn)
        m_pUpBtn = nullptr;
    if (pChild == m_pDownBtn)
        m_pDownBtn = nullptr;
    if (pChild == m_pSlider)
        m_pSlider = nullptr;
    uiwnd::RemoveChild(pChild);
}

bool uiscroll::OnChildEvent(CQInput::CEvent& kEvent, uiwnd* pChild)
{
    const uint32_t uId = kEvent.GetId();
    // A click moves the slider by one step, and SetPos keeps it in range. Its SCROLLED then comes
    // back through this method's other branch if this window is the slider's parent.
    if (uId == uibtn::CLICKED && m_pSlider && pChild)
    {
        if (pChild == m_pUpBtn)
            m_pSlider->SetPos(m_pSlider->GetPos() - m_pSlider->GetStep());
        else if (pChild == m_pDownBtn)
            m_pSlider->SetPos(m_pSlider->GetPos() + m_pSlider->GetStep());
    }
    else if (uId == uislider::SCROLLED && pChild && pChild == m_pSlider)
    {
        lua_State* L = m_pUI ? m_pUI->GetLuaState() : nullptr;
        if (L)
        {
            const int iTop = lua_gettop(L);
            lua_getglobal(L, "ui");
            const int iUI = lua_gettop(L);
            // The handler gets the position through the global ui.argPos, which exists only while
            // it runs: set before the call and removed after it.
            if (lua_istable(L, iUI))
            {
                lua_pushnumber(L, m_pSlider->GetPos());
                lua_setfield(L, iUI, "argPos");
            }
            CallHandler("OnScroll");
            // Drops whatever the handler left behind, so that iUI is the top again.
            lua_settop(L, iUI);
            if (lua_istable(L, iUI))
            {
                lua_pushnil(L);
                lua_setfield(L, iUI, "argPos");
            }
            lua_settop(L, iTop);
        }
    }
    return true;
}

namespace
{
// Scripts address the scroll window while the range and position live in its slider. Null for
// another element or a scroll window without a slider.
uislider* ScrollSlider(lua_State* L)
{
    uiscroll* s = uiscroll::DynamicCast(CQUI::ElementFromLua(L, 1));
    return s ? s->GetSlider() : nullptr;
}

int ScrollGetMinMaxRange(lua_State* L)
{
    uislider* p = ScrollSlider(L);
    if (!p)
        return 0;
    lua_pushnumber(L, p->GetMin());
    lua_pushnumber(L, p->GetMax());
    lua_pushnumber(L, p->GetStep());
    return 3;
}

int ScrollSetMinMaxRange(lua_State* L)
{
    uislider* p = ScrollSlider(L);
    if (!p || !lua_isnumber(L, 2) || !lua_isnumber(L, 3))
        return 0;
    // Leaving out the step keeps the current one; minimum and maximum are both required.
    const float fStep = lua_gettop(L) >= 4 && lua_isnumber(L, 4) ? float(lua_tonumber(L, 4)) : p->GetStep();
    p->SetRange(float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)), fStep);
    return 0;
}

int ScrollGetPos(lua_State* L)
{
    uislider* p = ScrollSlider(L);
    if (!p)
        return 0;
    lua_pushnumber(L, p->GetPos());
    return 1;
}

int ScrollSetPos(lua_State* L)
{
    if (uislider* p = ScrollSlider(L); p && lua_isnumber(L, 2))
        p->SetPos(float(lua_tonumber(L, 2)));
    return 0;
}

const CQEventCategoryRegistrar s_SliderEventRegistrar(s_SliderCategory);

// The range and position functions belong to uiscroll alone; uislider gets a class table but no
// functions of its own here.
const TScriptReg s_aSliderRecords[] = {
    {"ui", nullptr, "uislider", nullptr, nullptr},
    {"ui", nullptr, "uiscroll", nullptr, nullptr},
    {"ui", "GetMinMaxRange", "uiscroll", &ScrollGetMinMaxRange, nullptr},
    {"ui", "SetMinMaxRange", "uiscroll", &ScrollSetMinMaxRange, nullptr},
    {"ui", "GetPos", "uiscroll", &ScrollGetPos, nullptr},
    {"ui", "SetPos", "uiscroll", &ScrollSetPos, nullptr},
};
struct TSliderRecordsRegistrar
{
    TSliderRecordsRegistrar()
    {
        for (const TScriptReg& record : s_aSliderRecords)
            RegisterTypeRecord(record);
    }
} s_SliderRecordsRegistrar;
}  // namespace

QCLASS_REGISTER(uislider, uiwnd)
QCLASS_REGISTER(uiscroll, uiwnd)
