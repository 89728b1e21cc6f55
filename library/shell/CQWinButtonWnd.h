#pragma once
// A push button, check box or radio button.
#include "library/shell/CQWinWnd.h"

class CQWinButtonWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinButtonWnd)

public:
    virtual bool Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle);
    virtual void SetCheck(bool bCheck) { m_bChecked = bCheck; }
    virtual bool GetCheck() { return m_bChecked; }

private:
    bool m_bChecked = false;
};
