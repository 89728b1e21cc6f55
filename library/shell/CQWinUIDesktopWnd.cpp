/*
 * Ties the widget desktop and the scripted interface to one window. FitToClient hands both this
 * window as host and its client size; it runs when the window is attached and on each layout.
 * Input takes another path: the constructor sets the flag that makes CQWinWnd's WindowProc post
 * events, and OnInputEvent passes an event on to the main window.
 */
#include "library/shell/CQWinUIDesktopWnd.h"

#include "library/shell/CQInput.h"
#include "library/shell/CQUI.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/CQWinAppWnd.h"

CQWinUIDesktopWnd::CQWinUIDesktopWnd()
{
    // With this flag WindowProc queues input through CQInput::PostEvent instead of calling
    // OnInputEvent directly.
    m_uFlags |= FLAG_POST_INPUT;
    m_Events.SubscribeCategory(&CQInput::KEY_DOWN, 0);
    m_Events.SubscribeCategory(&CQInput::MOUSE_MOVE, 0);
}

CQWinUIDesktopWnd::~CQWinUIDesktopWnd()
{
    delete m_pDesktop;
    delete m_pUI;
}

// Takes ownership. Setting the same desktop again must not delete it, hence the comparison. The
// new desktop gets its host and size only at the next FitToClient, from Attach or ArrangeChildren.
void CQWinUIDesktopWnd::SetDesktop(CQUIDesktop* pDesktop)
{
    if (pDesktop != m_pDesktop)
        delete m_pDesktop;
    m_pDesktop = pDesktop;
}

void CQWinUIDesktopWnd::SetUI(CQUI* pUI)
{
    if (pUI != m_pUI)
        delete m_pUI;
    m_pUI = pUI;
}

void CQWinUIDesktopWnd::FitToClient()
{
    TRect client = GetClientRect();
    if (m_pDesktop)
    {
        m_pDesktop->SetHostWindow(this);
        m_pDesktop->SetSize(client.Width(), client.Height());
        // The reference size follows the client size too, so both stay equal after every resize.
        m_pDesktop->SetReferenceSize(client.Width(), client.Height());
    }
    if (m_pUI)
    {
        m_pUI->SetHostWindow(this);
        m_pUI->Resize(client.Width(), client.Height());
    }
}

bool CQWinUIDesktopWnd::Attach(CQWinWnd* pParent, OSWindowHandle hWnd)
{
    // The base class stores the window handle that GetClientRect in FitToClient needs, so it has
    // to go first.
    bool bAttached = CQWinWnd::Attach(pParent, hWnd);
    FitToClient();
    return bAttached;
}

void CQWinUIDesktopWnd::ArrangeChildren()
{
    // A hidden window skips the base layout too, so its children and its two guests keep their
    // last sizes.
    if ((!m_pDesktop && !m_pUI) || !IsVisible())
        return;
    CQWinWnd::ArrangeChildren();
    FitToClient();
}

bool CQWinUIDesktopWnd::OnInputEvent(CQEvent* pEvent)
{
    CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd();
    return pMain ? pMain->OnInputEvent(pEvent) : true;
}

QCLASS_REGISTER(CQWinUIDesktopWnd, CQWinWnd)
