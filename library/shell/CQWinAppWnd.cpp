/*
 * Creates the program's main overlapped window and turns its close and activation messages into
 * calls on the global application. The constructor publishes the window through a file-level
 * pointer, so GetMainWnd answers before Create has made a system window. The status bar has no
 * member of its own: it is looked up among the children whenever it is needed.
 */
#include "library/shell/CQWinAppWnd.h"

#include "library/shell/CQApp.h"
#include "library/shell/CQCursor.h"
#include "library/shell/CQWinStatusWnd.h"
#include "platform/window/OSWindowSystem.h"

const char* const CQWinAppWnd::CLASS_NAME = "CQLAppWndClass";

namespace
{
CQWinAppWnd* s_pMainWnd = nullptr;
}  // namespace

CQWinAppWnd::CQWinAppWnd()
{
    s_pMainWnd = this;
}

CQWinAppWnd::~CQWinAppWnd()
{
    // A window destroyed after a later one has taken the pointer must leave that one in place.
    if (s_pMainWnd == this)
        s_pMainWnd = nullptr;
}

CQWinAppWnd* CQWinAppWnd::GetMainWnd()
{
    return s_pMainWnd;
}

bool CQWinAppWnd::Create(const TRect& rect, uint32_t uMenuId)
{
    // Settled before the size is adjusted, because a menu bar adds to the height the frame needs.
    m_bMenu = uMenuId != 0 && OSWindowSystem::HasMenu(uMenuId);
    if (!OSWindowSystem::IsClassRegistered(CLASS_NAME))
        OSWindowSystem::RegisterClass(CLASS_NAME, SharedWindowProc, OSCURSOR_ARROW);
    // Only the size is taken from the adjusted rectangle; left and top go to the window as the
    // caller gave them.
    OSRect adjusted = OSWindowSystem::AdjustWindowRect({rect.iLeft, rect.iTop, rect.iRight, rect.iBottom},
                                                       OSWS_OVERLAPPEDWINDOW, m_bMenu);
    OSWindowHandle hWnd = OSWindowSystem::CreateWindow(0, CLASS_NAME, CLASS_NAME, OSWS_OVERLAPPEDWINDOW, rect.iLeft,
                                                       rect.iTop, adjusted.Width(), adjusted.Height(), nullptr);
    if (!hWnd)
        return false;
    Attach(nullptr, hWnd);
    CQWinCursor* pCursor = new CQWinCursor(CQSID("default"), OSWindowSystem::GetClassCursor(CLASS_NAME));
    CQApp* pApp = CQApp::GetGlobal();
    // On success the cursor stays with the application; without an application, or when it
    // refuses, it is still ours to delete.
    if (pCursor && !(pApp && pApp->AddCursor(pCursor)))
        delete pCursor;
    return true;
}

bool CQWinAppWnd::CreateStatusBar(int iPartCount)
{
    CQApp* pApp = CQApp::GetGlobal();
    if ((pApp && pApp->IsFullscreen()) || iPartCount == 0 || GetStatusBar())
        return false;
    CQWinStatusWnd* pStatus = new CQWinStatusWnd;
    if (!pStatus)
        return false;
    if (!pStatus->Create(this, iPartCount))
    {
        delete pStatus;
        return false;
    }
    return true;
}

void CQWinAppWnd::DestroyStatusBar()
{
    delete GetStatusBar();
}

bool CQWinAppWnd::SetStatusText(int iPart, const char* pszText)
{
    CQWinStatusWnd* pStatus = GetStatusBar();
    return pStatus && pStatus->SetText(iPart, pszText);
}

CQWinStatusWnd* CQWinAppWnd::GetStatusBar()
{
    for (CQWinWnd* pChild : m_Children)
    {
        if (CQWinStatusWnd* pStatus = CQWinStatusWnd::DynamicCast(pChild))
            return pStatus;
    }
    return nullptr;
}

void CQWinAppWnd::SetFrameStyle(bool bFramed)
{
    uint32_t uStyle = GetStyle();
    // Only the overlapped-window bits change, so the other styles survive switching back and
    // forth.
    SetStyle(bFramed ? uStyle | OSWS_OVERLAPPEDWINDOW : uStyle & ~OSWS_OVERLAPPEDWINDOW);
}

void CQWinAppWnd::ShowMaximized()
{
    CQWinWnd::ShowMaximized();
}

bool CQWinAppWnd::IsForeground()
{
    return m_hWnd && OSWindowSystem::GetForeground() == m_hWnd;
}

void CQWinAppWnd::ArrangeChildren()
{
    if (IsVisible())
        CQWinWnd::ArrangeChildren();
}

void CQWinAppWnd::BringToTop()
{
    CQWinWnd::BringToTop();
    OSWindowSystem::SetForeground(m_hWnd);
}

int64_t CQWinAppWnd::OnNotify(int iCode, OSNotifyHeader*)
{
    if (iCode == NOTIFY_REBAR_HEIGHT_CHANGE)
        ArrangeChildren();
    return 0;
}

void CQWinAppWnd::OnActivate(bool bActive)
{
    if (CQApp* pApp = CQApp::GetGlobal())
        pApp->SetActive(bActive);
}

int64_t CQWinAppWnd::WindowProc(uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    if (uMessage == OSMSG_CLOSE)
    {
        // The message ends here and is not given to the base class, so the window stays until the
        // application decides to quit.
        if (CQApp* pApp = CQApp::GetGlobal())
            pApp->RequestQuit();
        return 0;
    }
    return CQWinWnd::WindowProc(uMessage, wParam, lParam);
}

QCLASS_REGISTER(CQWinAppWnd, CQWinWnd)
