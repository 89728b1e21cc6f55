/*
 * Keeps a selection for an edit field and ties its input subscriptions to the focus. The selection
 * is a pair of positions in char16_t units with start not above end, which SetSel sets up and
 * ReplaceSel relies on.
 */
#include "library/shell/CQWinEditWnd.h"

#include <algorithm>
#include <string>

#include "library/shell/CQInput.h"

CQWinEditWnd::CQWinEditWnd()
{
    m_uFlags |= FLAG_POST_INPUT;
}

bool CQWinEditWnd::Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle)
{
    return CreateControl(pParent, "Edit", rect, uExtraStyle);
}

void CQWinEditWnd::SetSel(int iStart, int iEnd)
{
    int iLength = static_cast<int>(std::char_traits<char16_t>::length(GetText().GetText()));
    m_iSelStart = std::clamp(iStart, 0, iLength);
    // With "hello", (2, -1) selects 2 to 5, and (4, 1) is swapped to 1 to 4.
    m_iSelEnd = iEnd < 0 ? iLength : std::clamp(iEnd, 0, iLength);
    if (m_iSelEnd < m_iSelStart)
        std::swap(m_iSelStart, m_iSelEnd);
}

void CQWinEditWnd::ReplaceSel(const CQStringW& text)
{
    std::u16string strText = GetText().GetText();
    int iLength = static_cast<int>(strText.size());
    // The text may have become shorter since SetSel, and replace throws when the start lies past
    // the end.
    int iStart = std::min(m_iSelStart, iLength);
    int iEnd = std::min(m_iSelEnd, iLength);
    strText.replace(static_cast<size_t>(iStart), static_cast<size_t>(iEnd - iStart), text.GetText());
    SetText(CQStringW(strText.c_str()));
    // The selection collapses behind the new text: "hello" with 1 to 4 replaced by "XY" becomes
    // "hXYo", position 3.
    m_iSelStart = m_iSelEnd = iStart + static_cast<int>(std::char_traits<char16_t>::length(text.GetText()));
}

void CQWinEditWnd::OnSetFocus(CQWinWnd*)
{
    m_Events.SubscribeCategory(&CQInput::KEY_DOWN, 1);
    m_Events.SubscribeCategory(&CQInput::MOUSE_MOVE, 1);
}

void CQWinEditWnd::OnKillFocus(CQWinWnd*)
{
    m_Events.UnsubscribeCategory(&CQInput::KEY_DOWN);
    m_Events.UnsubscribeCategory(&CQInput::MOUSE_MOVE);
}

bool CQWinEditWnd::OnInputEvent(CQEvent* pEvent)
{
    return !CQInput::IsKeyOrMouseEvent(pEvent);
}

CQWinEditWnd* AsEditWnd(CQObject* pObject)
{
    return CQWinEditWnd::DynamicCast(pObject);
}

QCLASS_REGISTER(CQWinEditWnd, CQWinWnd)
