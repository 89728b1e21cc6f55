#pragma once
// An edit field. It posts its input events and, while it has the focus,
// its event member takes the key and mouse events (priority 1), which it
// keeps from other handlers.
#include "library/shell/CQWinWnd.h"

class CQWinEditWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinEditWnd)

public:
    CQWinEditWnd();

    virtual bool Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle);
    // Character positions, kept within the text; -1 as the end means the end.
    virtual void SetSel(int iStart, int iEnd);
    virtual void ReplaceSel(const CQStringW& text);

    void OnSetFocus(CQWinWnd* pLosing) override;
    void OnKillFocus(CQWinWnd* pReceiving) override;
    // False for key and mouse events, true for others.
    bool OnInputEvent(CQEvent* pEvent) override;

    int GetSelStart() const { return m_iSelStart; }
    int GetSelEnd() const { return m_iSelEnd; }

private:
    int m_iSelStart = 0;
    int m_iSelEnd = 0;
};

// The object when its class chain holds CQWinEditWnd, else null.
CQWinEditWnd* AsEditWnd(CQObject* pObject);
