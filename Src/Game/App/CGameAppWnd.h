#pragma once
// The game's main window: Alt with Return released switches between full
// screen and a window, command 40003 asks the application to quit, and a
// resized client area resizes the windowed device.
#include "library/shell/CQWinAppWnd.h"

class CQWndUI;

class CGameAppWnd : public CQWinAppWnd
{
    QCLASS_DECLARE(CGameAppWnd)

public:
    enum : int { COMMAND_QUIT = 40003 };

    // Sets the process-wide pointer; the destructor clears it.
    CGameAppWnd();
    ~CGameAppWnd() override;

    static CGameAppWnd* GetGameAppWnd();

    bool Create(const TRect& rect, uint32_t uMenuId) override;
    // Does nothing once after SkipNextLayout.
    void ArrangeChildren() override;
    void OnCommand(int iId, int iCode, OSWindowHandle hControl) override;
    bool OnInputEvent(CQEvent* pEvent) override;

    void SkipNextLayout() { m_bSkipLayout = true; }
    // The object-selection widget registers itself here; deleted with the window.
    void SetObjSelUI(CQWndUI* pWidget) { m_pObjSelUI = pWidget; }
    CQWndUI* GetObjSelUI() const { return m_pObjSelUI; }

private:
    CQWndUI* m_pObjSelUI = nullptr;
    bool m_bSkipLayout = false;
};
