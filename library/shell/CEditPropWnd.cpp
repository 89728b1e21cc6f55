/*
 * Relays an edit box's input and focus loss to CNiPropsWnd.
 */
#include "library/shell/CEditPropWnd.h"

#include "library/shell/CNiPropsWnd.h"

void CEditPropWnd::OnKillFocus(CQWinWnd* pReceiving)
{
    // The edit base handles the loss before the property editor reacts.
    CQWinEditWnd::OnKillFocus(pReceiving);
    CNiPropsWnd::OnEditKillFocus(pReceiving);
}

bool CEditPropWnd::OnInputEvent(CQEvent* pEvent)
{
    return CNiPropsWnd::OnEditInputEvent(pEvent);
}

QCLASS_REGISTER(CEditPropWnd, CQWinEditWnd)
