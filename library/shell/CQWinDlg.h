#pragma once
// A modeless dialog made from a dialog template, with its controls
// wrapped; it can also run a modal loop of its own until a command ends it.
#include "library/shell/CQWinWnd.h"

class CQWinDlg : public CQWinWnd
{
    QCLASS_DECLARE(CQWinDlg)

public:
    CQWinDlg();

    // A failure shows the error in a message box and returns false.
    virtual bool Create(CQWinWnd* pParent, uint32_t uTemplateId);
    // The result EndModal gave; -1 when the quit message came (it is
    // posted again for the main loop).
    virtual int RunModal();
    // 0 lets the loop go on.
    virtual void EndModal(int iResult) { m_iModalResult = iResult; }
    virtual void OnShow(bool) {}
    virtual int GetControlId(OSWindowHandle hWnd);

    // OK (1) and Cancel (2) end the modal loop with their id.
    void OnCommand(int iId, int iCode, OSWindowHandle hControl) override;
    // The dialog manager does the rest.
    int64_t DefaultProc(uint32_t, uint64_t, int64_t) override { return 0; }

    int GetModalResult() const { return m_iModalResult; }

protected:
    int32_t m_iModalResult = 0;
};
