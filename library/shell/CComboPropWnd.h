#pragma once
// The combo box put over a property being edited. It posts its input and
// its event member takes the key and mouse events (priority 10).
#include "library/shell/CQWinComboWnd.h"

class CComboPropWnd : public CQWinComboWnd
{
    QCLASS_DECLARE(CComboPropWnd)

public:
    CComboPropWnd();

    void OnKillFocus(CQWinWnd* pReceiving) override;
    bool OnInputEvent(CQEvent* pEvent) override;
};
