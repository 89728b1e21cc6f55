#pragma once
// The edit box put over a property being edited: it turns focus changes
// and Return or Escape into the property editor's events.
#include "library/shell/CQWinEditWnd.h"

class CEditPropWnd : public CQWinEditWnd
{
    QCLASS_DECLARE(CEditPropWnd)

public:
    void OnKillFocus(CQWinWnd* pReceiving) override;
    bool OnInputEvent(CQEvent* pEvent) override;
};
