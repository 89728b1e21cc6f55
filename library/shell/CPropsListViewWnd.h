#pragma once
// The list of properties being edited: the release of the mouse capture
// and a combo box's selection change accept the edit, a button beside it
// asks for the advanced editor; horizontal scrolling goes to the parent.
#include "library/shell/CQWinListViewWnd.h"

class CPropsListViewWnd : public CQWinListViewWnd
{
    QCLASS_DECLARE(CPropsListViewWnd)

public:
    enum : int
    {
        NOTIFY_RELEASED_CAPTURE = -16,
        CODE_SELECTION_CHANGE = 1,
    };

    int64_t OnNotify(int iCode, OSNotifyHeader* pRecord) override;
    void OnCommand(int iId, int iCode, OSWindowHandle hControl) override;
    void OnHScroll(int iCode, int iPosition) override;
};
