/*
 * Subscribes a combo box to key-down and mouse-move events and hands its input and loss of focus
 * to the handlers that CNiPropsWnd provides for its editors.
 */
#include "library/shell/CComboPropWnd.h"

#include "library/shell/CNiPropsWnd.h"
#include "library/shell/CQInput.h"

CComboPropWnd::CComboPropWnd()
{
    m_uFlags |= FLAG_POST_INPUT;
    m_Events.SubscribeCategory(&CQInput::KEY_DOWN, 10);
    m_Events.SubscribeCategory(&CQInput::MOUSE_MOVE, 10);
}

void CComboPropWnd::OnKillFocus(CQWinWnd* pReceiving)
{
    CNiPropsWnd::OnEditKillFocus(pReceiving);
}

bool CComboPropWnd::OnInputEvent(CQEvent* pEvent)
{
    return CNiPropsWnd::OnEditInputEvent(pEvent);
}

QCLASS_REGISTER(CComboPropWnd, CQWinComboWnd)
