#pragma once
// The application's main window: a top-level overlapped window of class
// "CQLAppWndClass" with an optional menu, the "default" cursor and an
// optional status bar. Closing it asks the application to quit and its
// activation is the application's. There is one, behind a global pointer.
#include "library/shell/CQWinWnd.h"

class CQWinStatusWnd;

class CQWinAppWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinAppWnd)

public:
    // Sets the global main-window pointer; the destructor clears it.
    CQWinAppWnd();
    ~CQWinAppWnd() override;

    static CQWinAppWnd* GetMainWnd();

    // The client area's screen position and, with the window's frame and
    // menu bar added, its size. A menu id that names no menu makes none.
    virtual bool Create(const TRect& rect, uint32_t uMenuId);
    // Not in full screen, not for 0 parts and not when there is one.
    virtual bool CreateStatusBar(int iPartCount);
    virtual void DestroyStatusBar();
    virtual bool SetStatusText(int iPart, const char* pszText);
    virtual CQWinStatusWnd* GetStatusBar();
    virtual void SetFrameStyle(bool bFramed);
    void ShowMaximized() override;
    virtual bool IsForeground();

    // Only while visible.
    void ArrangeChildren() override;
    void BringToTop() override;
    int64_t OnNotify(int iCode, OSNotifyHeader* pRecord) override;
    void OnActivate(bool bActive) override;
    int64_t WindowProc(uint32_t uMessage, uint64_t wParam, int64_t lParam) override;

    bool HasMenu() const { return m_bMenu; }

    static const char* const CLASS_NAME;
    // The rebar's notification that its height changed.
    enum : int { NOTIFY_REBAR_HEIGHT_CHANGE = -831 };

private:
    bool m_bMenu = false;
};
