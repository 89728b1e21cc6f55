#pragma once
// The render window: it hosts the widget desktop and the scripted user
// interface, owns both, keeps them at its client size and hands its input
// events to the main window.
#include "library/shell/CQWinWnd.h"

class CQUI;
class CQUIDesktop;

class CQWinUIDesktopWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinUIDesktopWnd)

public:
    // Posts its input events; its event member takes the key and mouse
    // events.
    CQWinUIDesktopWnd();
    ~CQWinUIDesktopWnd() override;

    // Each deletes the one it replaces.
    virtual void SetDesktop(CQUIDesktop* pDesktop);
    virtual void SetUI(CQUI* pUI);

    bool Attach(CQWinWnd* pParent, OSWindowHandle hWnd) override;
    // Only with a desktop or an interface, and while visible.
    void ArrangeChildren() override;
    // The main window's answer; true without a main window.
    bool OnInputEvent(CQEvent* pEvent) override;

    CQUIDesktop* GetDesktop() const { return m_pDesktop; }
    CQUI* GetUI() const { return m_pUI; }

private:
    void FitToClient();

    CQUIDesktop* m_pDesktop = nullptr;
    CQUI* m_pUI = nullptr;
};
