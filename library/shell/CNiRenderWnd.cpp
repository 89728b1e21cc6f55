/*
 * Watches the render window's size messages and, when the client area no longer matches the render
 * target, has the application resize the device.
 */
#include "library/shell/CNiRenderWnd.h"

#include "engine/renderer/NiDX9Renderer.h"
#include "library/shell/CNiApp.h"
#include "platform/window/OSWindowSystem.h"

CNiRenderWnd::CNiRenderWnd()
{
    SetAnchor(ANCHOR_FILL);
}

int64_t CNiRenderWnd::WindowProc(uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    // The base class handles the message first, so FollowSize measures the window afterwards.
    // Minimising is left out because it gives no usable size.
    const int64_t iResult = CQWinUIDesktopWnd::WindowProc(uMessage, wParam, lParam);
    if (uMessage == OSMSG_SIZE && wParam != OSSIZE_MINIMIZED)
        FollowSize();
    return iResult;
}

void CNiRenderWnd::FollowSize()
{
    CNiApp* pApp = CNiApp::GetNiApp();
    NiDX9Renderer* pkRenderer = pApp ? pApp->GetRenderer() : nullptr;
    // In full screen the mode decides the size; during our own resize the
    // device may still be on the old one.
    if (!pkRenderer || pApp->GetRenderWindow() != this || pApp->IsFullscreen() || m_bResizing)
        return;
    // An empty area cannot hold a back buffer, and an equal one needs no device change.
    const TRect client = GetClientRect();
    if (client.Width() <= 0 || client.Height() <= 0 ||
        (uint32_t(client.Width()) == pkRenderer->GetTargetWidth() &&
         uint32_t(client.Height()) == pkRenderer->GetTargetHeight()))
        return;
    // ResizeWindowed moves this window, which can send a size message back into this method before
    // it returns.
    m_bResizing = true;
    TRect rect = GetWindowRect();
    // ResizeWindowed moves the window with this rectangle, and a child is placed in its parent's
    // client coordinates, so both corners are converted from the screen.
    if (CQWinWnd* pParent = GetParent())
    {
        pParent->ScreenToClient(rect.iLeft, rect.iTop);
        pParent->ScreenToClient(rect.iRight, rect.iBottom);
    }
    pApp->ResizeWindowed(rect);
    m_bResizing = false;
}

QCLASS_REGISTER(CNiRenderWnd, CQWinUIDesktopWnd)
