/*
 * Translates the list's notifications and commands into the property window's queued events, and
 * hands horizontal scrolling to the parent.
 */
#include "library/shell/CPropsListViewWnd.h"

#include "library/shell/CNiPropsWnd.h"
#include "library/shell/CQWinButtonWnd.h"
#include "platform/window/OSWindowSystem.h"

int64_t CPropsListViewWnd::OnNotify(int iCode, OSNotifyHeader*)
{
    if (iCode == NOTIFY_RELEASED_CAPTURE)
        CNiPropsWnd::QueueEvent(&CNiPropsWnd::EVENT_ACCEPTEDIT);
    return 0;
}

void CPropsListViewWnd::OnCommand(int iId, int iCode, OSWindowHandle hControl)
{
    // The control is found through the user data of its window handle; a command without a handle
    // has none.
    CQWinWnd* pControl = hControl ? static_cast<CQWinWnd*>(OSWindowSystem::GetUserData(hControl)) : nullptr;
    if (iId == 0 && CQWinButtonWnd::DynamicCast(pControl))
        CNiPropsWnd::QueueEvent(&CNiPropsWnd::EVENT_ADVANCEDEDIT);
    // Tested apart from the button above, so one command can queue both events.
    if (iCode == CODE_SELECTION_CHANGE)
        CNiPropsWnd::QueueEvent(&CNiPropsWnd::EVENT_ACCEPTEDIT);
}

void CPropsListViewWnd::OnHScroll(int iCode, int iPosition)
{
    if (m_pParent)
        m_pParent->OnHScroll(iCode, iPosition);
}

QCLASS_REGISTER(CPropsListViewWnd, CQWinListViewWnd)
