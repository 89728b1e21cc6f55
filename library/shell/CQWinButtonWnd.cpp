/*
 * Creates a child control of the system class "Button" through CreateControl.
 */
#include "library/shell/CQWinButtonWnd.h"

bool CQWinButtonWnd::Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle)
{
    return CreateControl(pParent, "Button", rect, uExtraStyle);
}

QCLASS_REGISTER(CQWinButtonWnd, CQWinWnd)
