/*
 * Turns mouse events into a pushed flag, a state number and a click event for the parent, and
 * picks the texture, source rectangle and text colour to match. OnEvent sets and clears the flag
 * and calls Click on a release over the button; Click changes the state before it tells the
 * parent, so the parent's handler finds the new state. The drawing getters go through GetBtnLook
 * and fall back to the base widget when the look is not a button look.
 */
#include "library/ui/CQBtnUI.h"

#include <cstdlib>

#include "library/foundation/CQVarObject.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"
#include "library/ui/CQLookColumns.h"

uint32_t CQBtnUI::BUTTON_CLICKED = 0;

namespace
{
TEventEntry s_aButtonEvents[] = {{"CQBtnUI::BUTTON_CLICKED", &CQBtnUI::BUTTON_CLICKED}};
TEventCategory s_ButtonCategory = {0, 1, s_aButtonEvents};

ColorA WithAlphaTimes(ColorA kColor, float fAlpha)
{
    kColor.a *= fAlpha;
    return kColor;
}
}  // namespace

CQBtnUI::CQBtnUI()
{
    m_nLook = FindLookTemplate("btn_def");
}

bool CQBtnUI::Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId)
{
    return CQWndUI::Create(pParent, iLeft, iTop, iRight, iBottom, iId);
}

bool CQBtnUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    if (uId == 0)
        return true;
    // Moves are consumed while the button is held and passed on otherwise.
    if (uId == CQInput::MOUSE_MOVE)
        return !m_bPushed;
    if (uId == CQInput::MOUSE_LBD)
    {
        m_bPushed = true;
        return false;
    }
    if (uId == CQInput::MOUSE_LBU)
    {
        // Cleared before Click, so handlers run with the button already up. A release elsewhere
        // clears it too, without a click.
        m_bPushed = false;
        if (IsHovered())
        {
            const CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
            Click(pInput ? pInput->m_uFlags : 0);
        }
        return false;
    }
    return true;
}

CQBtnUI::CBtnLook* CQBtnUI::GetBtnLook()
{
    // The call must name the base class: GetLookTemplate is overridden below to call this method,
    // and a virtual call would recurse without end.
    return CBtnLook::DynamicCast(CQWndUI::GetLookTemplate());
}

CQWndUI::CLook* CQBtnUI::GetLookTemplate()
{
    return GetBtnLook();
}

int CQBtnUI::Appearance()
{
    // Pushed wins over hover. The result is used as an index into m_aStates.
    if (m_bPushed)
        return CBtnLook::STATE_PUSHED;
    return IsHovered() ? CBtnLook::STATE_HIGHLIGHTED : CBtnLook::STATE_NORMAL;
}

ColorA CQBtnUI::GetTextColor()
{
    CBtnLook* pLook = GetBtnLook();
    if (!pLook)
        return CQWndUI::GetTextColor();
    // The look's alpha is scaled by the widget's: 0.5 and 0.5 give 0.25.
    return WithAlphaTimes(pLook->m_aStates[Appearance()].m_kTextColor, GetAlpha());
}

CQWnd::TRect CQBtnUI::GetTextureCoords()
{
    CBtnLook* pLook = GetBtnLook();
    if (!pLook)
        return CQWndUI::GetTextureCoords();
    TRect rc = pLook->m_aStates[Appearance()].m_rcTexture;
    // State 0 uses the plain rectangle, state n the pair n - 1. With the pair (0, 32), state 1
    // moves (0, 0, 64, 32) to (0, 32, 64, 64). The upper bound is tested because m_iState was
    // checked against the look in use when it was set.
    if (m_iState >= 1 && size_t(m_iState) <= pLook->m_kRowOffsets.size())
    {
        const auto& kOffset = pLook->m_kRowOffsets[size_t(m_iState) - 1];
        rc.iLeft += kOffset.first;
        rc.iRight += kOffset.first;
        rc.iTop += kOffset.second;
        rc.iBottom += kOffset.second;
    }
    return rc;
}

CQString CQBtnUI::GetTextureName()
{
    CBtnLook* pLook = GetBtnLook();
    return pLook ? pLook->m_strTexture : CQWndUI::GetTextureName();
}

bool CQBtnUI::IsHovered()
{
    return g_pHoverWnd == this;
}

int32_t CQBtnUI::GetStateCount()
{
    CBtnLook* pLook = GetBtnLook();
    return pLook ? 1 + int32_t(pLook->m_kRowOffsets.size()) : 1;
}

void CQBtnUI::SetState(int32_t iState)
{
    if (iState >= 0 && iState < GetStateCount())
        m_iState = iState;
}

void CQBtnUI::Click(uint32_t uFlags)
{
    CQWndUI* pParent = GetParent();
    if (!pParent)
        return;
    static const CQSID s_sidGroup("btn_group");
    const int iGroup = GetIntDefault(s_sidGroup, 0);
    if (iGroup != 0)
    {
        // A sibling may change the list while it is told its state: walk a copy.
        const TChildList kSiblings = pParent->GetChildren();
        for (CQWndUI* pSibling : kSiblings)
        {
            CQBtnUI* pButton = CQBtnUI::DynamicCast(pSibling);
            // The clicked button goes to 1 and stays there on further clicks. With a look without
            // row offsets there is one state only, so SetState refuses the 1.
            if (pButton && pButton->GetIntDefault(s_sidGroup, 0) == iGroup)
                pButton->SetState(pButton == this ? 1 : 0);
        }
    }
    else
    {
        // Wraps round: three states run 0, 1, 2, 0.
        const int32_t iNext = m_iState + 1;
        m_iState = iNext < GetStateCount() ? iNext : 0;
    }
    // The event lives on the stack and is gone when Click returns, so a handler must not keep its
    // address.
    CClickEvent kEvent(m_nId, m_sidName, uFlags);
    pParent->OnEvent(&kEvent);
}

bool CQBtnUI::CBtnLook::Load(CQVarObject& row)
{
    CLook::Load(row);
    row.GetStr(m_strTexture, CQSID("texture"));
    static const char* const s_apszColors[STATE_COUNT] = {"normal_text_color", "hi_text_color", "pushed_text_color"};
    static const char* const s_apszRects[STATE_COUNT] = {"normal_texture_coords", "hi_texture_coords",
                                                         "pushed_texture_coords"};
    for (int i = 0; i < STATE_COUNT; ++i)
    {
        ReadLookColor(row, s_apszColors[i], m_aStates[i].m_kTextColor);
        ReadLookRect(row, s_apszRects[i], m_aStates[i].m_rcTexture);
    }
    CQString strOffsets;
    if (row.GetStr(strOffsets, CQSID("rows_offsets")))
    {
        std::vector<int32_t> kValues;
        // An empty list or an odd count leaves the offsets as they were. The values 0, 32, 0, 64
        // make two pairs and so three states.
        if (ReadLookIntList(strOffsets.GetText(), kValues) && !kValues.empty() && kValues.size() % 2 == 0)
        {
            m_kRowOffsets.clear();
            for (size_t i = 0; i < kValues.size(); i += 2)
                m_kRowOffsets.emplace_back(kValues[i], kValues[i + 1]);
        }
    }
    return true;
}

static const CQEventCategoryRegistrar s_ButtonEventRegistrar(s_ButtonCategory);

QCLASS_REGISTER(CQBtnUI, CQWndUI)
QCLASS_REGISTER(CQBtnUI::CBtnLook, CQWndUI::CLook)
QCLASS_REGISTER_ABSTRACT(CQBtnUI::CClickEvent, CQEvent)
